#pragma once
// Changes a system user's password. It holds nothing; the change itself arrives together with
// the device page, its only caller.

class MSysUsr {
public:
    MSysUsr* Init();
};
