/*
 * Init has nothing to set up and returns the object for chaining.
 */
#include "MSysUsr.h"

MSysUsr* MSysUsr::Init() { return this; }
