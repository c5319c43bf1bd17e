/*
 * Fills the standard reply's id, command and result from an error, then publishes it through
 * TopicFilt::ReplyTo.
 */
#include "Records.h"
#include "TopicFilt.h"

void STStdRsp::Reply(const Error& err, int64_t cmdId, int64_t cmd, TopicFilt* tf, const StdHead& req) {
    CmdId = cmdId;
    Cmd = cmd;
    if (err) {
        ResultCode = RCodeFailure;
        ErrCode = *err;
    } else {
        ResultCode = RCodeSuccess;
        ErrCode = "NULL";
    }
    tf->ReplyTo(req.Src, req.Topic, req.Content, ToJson(*this));
}
