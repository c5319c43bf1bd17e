#pragma once
// Outcome of a model or page save step; the console shows Msg unchanged when Ok is false.

#include <string>
#include <utility>

struct SaveResult {
    bool Ok = true;
    std::string Msg;  // empty on success

    static SaveResult Success() { return {}; }
    static SaveResult Fail(std::string msg) { return {false, std::move(msg)}; }
};
