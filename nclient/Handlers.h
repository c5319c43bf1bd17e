#pragma once
// Handler shapes of the bus client, kept apart so that the records and the client can both
// name them without including each other.

#include <functional>
#include <string>

#include "Record.h"

class TopicFilt;
class NClient;
struct StdHead;

// A topic handler: the filter (for answers), the subject the message arrived on, the envelope
// without its content, and the content as compact JSON text. The references point to a copy made
// for this one call; a handler that wants to keep something copies it.
using SubjHandler = std::function<void(TopicFilt* tf, const std::string& subj, const StdHead& head,
                                       const std::string& content)>;

// Called once per queued request, on the request worker, when it was delivered (err empty) or
// failed (err holds the library's text).
using RespHandler = std::function<void(const std::string& src, const std::string& subj,
                                       const std::string& topic, const Json& content,
                                       const Error& err)>;

// Optional hook run after the connection was restored or replaced.
using ReconnectHandler = std::function<void(NClient*)>;
