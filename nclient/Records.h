/*
 * Declares the records carried on the bus: the envelope, whose content holds any other record as
 * plain JSON, the standard response, parameter records, request records and responses that add a
 * parameter list. Each lists its keys in Fields(), which drives the generic Encode and Decode, so
 * key spelling and tuple order define the wire form. Command-list requests and responses come from
 * two templates parameterised by the command alias and the parameter record. Because the aliases
 * are plain int64_t, decoding accepts any integer in range and checks none against the named
 * constants.
 */
#pragma once
// The envelope and the request, parameter and response records that travel on the bus.
// Enumerations are 64-bit integers on the wire; their values belong to the component that
// handles them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Record.h"

// Reply only takes a pointer to the filter, so this declaration is enough here.
class TopicFilt;

// The envelope of every bus message.
struct StdHead {
    std::string Src;
    std::string Topic;
    // Being Json, the content is copied verbatim with no type check; it is turned into a specific
    // record later, for example with FromJson.
    Json Content;  // a record, a text or null

    static constexpr auto Fields() {
        // Tuple order is output order: a fresh envelope encodes as
        // {"src":"","topic":"","content":null}.
        return std::make_tuple(Field("src", &StdHead::Src), Field("topic", &StdHead::Topic),
                               Field("content", &StdHead::Content));
    }
};

using EURCode = int64_t;
// A peer may still send any other integer in ResultCode; decoding does not restrict it to these
// two.
inline constexpr EURCode RCodeSuccess = 0;
inline constexpr EURCode RCodeFailure = 1;

using EUTopoCmd = int64_t;
using EUTopoState = int64_t;
using EUTopoExeType = int64_t;
using EUUserCfgCmd = int64_t;
using EUUserCfgType = int64_t;
using EUDrvCmd = int64_t;
using EUDrvTypeCmd = int64_t;
using EURouteMgCmd = int64_t;
using EUTransCmd = int64_t;
using EUTransType = int64_t;
using EUTransSecret = int64_t;
using EUTransChkMeth = int64_t;
using EUShareCmd = int64_t;
using EUShareMeth = int64_t;
using EUUpdateCmd = int64_t;

using EUDeployState = int64_t;
// The lock state and the lock command have separate aliases and constants even though both are
// plain integers.
inline constexpr EUDeployState DeployUnlocked = 0;
inline constexpr EUDeployState DeployLocked = 1;

using EUDeployCmd = int64_t;
inline constexpr EUDeployCmd DeployCmdLock = 0;
inline constexpr EUDeployCmd DeployCmdUnlock = 1;

using EUScheCtlCmd = int64_t;
// Only these two scheduler commands are named here; others arrive as raw integers in
// STSchedCtlReq::Cmd.
inline constexpr EUScheCtlCmd ScheCtlStopAll = 2;
inline constexpr EUScheCtlCmd ScheCtlUpdate = 4;

// The standard response.
struct STStdRsp {
    // The zero defaults matter because missing or null keys leave a field untouched, so a fresh
    // record decoded from {} stays zero and empty.
    int64_t CmdId = 0;
    int64_t Cmd = 0;
    EURCode ResultCode = 0;
    // A std::string has no null form, so an empty code is written as "" and a null on input leaves
    // it unchanged.
    std::string ErrCode;

    // A key such as "Cmd_ID" still reaches CmdId through the case-insensitive fallback when no
    // exact key matches.
    static constexpr auto Fields() {
        return std::make_tuple(Field("cmd_id", &STStdRsp::CmdId), Field("cmd", &STStdRsp::Cmd),
                               Field("result_code", &STStdRsp::ResultCode),
                               Field("err_code", &STStdRsp::ErrCode));
    }

    // Fills in the outcome ("NULL" on success) and sends the answer to the requester.
    void Reply(const Error& err, int64_t cmdId, int64_t cmd, TopicFilt* tf, const StdHead& req);
};

// Parameter records.

struct STTopoPara {
    EUTopoState State = 0;
    EUTopoExeType Type = 0;
    std::string AVd;
    std::string Driver;
    std::string Version;

    static constexpr auto Fields() {
        return std::make_tuple(Field("state", &STTopoPara::State), Field("type", &STTopoPara::Type),
                               Field("aVd", &STTopoPara::AVd), Field("driver", &STTopoPara::Driver),
                               Field("version", &STTopoPara::Version));
    }
};

struct STUserCfgPara {
    EUUserCfgType Type = 0;
    std::string Id;
    std::string FileName;
    // Travels as padded Base64; an unset value encodes as null, and bad Base64 records an error
    // while the other fields are still decoded.
    Bytes FileContent;

    static constexpr auto Fields() {
        return std::make_tuple(Field("type", &STUserCfgPara::Type), Field("id", &STUserCfgPara::Id),
                               Field("file_name", &STUserCfgPara::FileName),
                               Field("file_content", &STUserCfgPara::FileContent));
    }
};

struct STDrvPara {
    EUDrvTypeCmd Type = 0;
    std::string Path;
    std::string Driver;
    // Optional so that null and [] stay distinct: nullopt encodes as null, an engaged empty vector
    // as [].
    std::optional<std::vector<std::string>> Name;

    static constexpr auto Fields() {
        return std::make_tuple(Field("type", &STDrvPara::Type), Field("path", &STDrvPara::Path),
                               Field("driver", &STDrvPara::Driver), Field("name", &STDrvPara::Name));
    }
};

struct STRouteMgPara {
    std::string Id;
    std::string Source;
    std::string Objective;

    static constexpr auto Fields() {
        return std::make_tuple(Field("id", &STRouteMgPara::Id), Field("source", &STRouteMgPara::Source),
                               Field("objective", &STRouteMgPara::Objective));
    }
};

struct STTransPara {
    EUTransType Protocol = 0;
    std::string SrcPath;
    std::string DstPath;
    EUTransSecret Secret = 0;
    std::string User;
    std::string Passwd;
    std::string Cert;
    EUTransChkMeth CheckMeth = 0;
    std::string CheckSum;

    // Wire order for all nine keys follows this tuple exactly.
    static constexpr auto Fields() {
        return std::make_tuple(
            Field("protocol", &STTransPara::Protocol), Field("src_path", &STTransPara::SrcPath),
            Field("dst_path", &STTransPara::DstPath), Field("secret", &STTransPara::Secret),
            Field("user", &STTransPara::User), Field("passwd", &STTransPara::Passwd),
            Field("cert", &STTransPara::Cert), Field("check_meth", &STTransPara::CheckMeth),
            Field("check_sum", &STTransPara::CheckSum));
    }
};

struct STSharePara {
    EUShareMeth Method = 0;
    std::string Path;
    std::string User;
    std::string Key;

    static constexpr auto Fields() {
        return std::make_tuple(Field("method", &STSharePara::Method), Field("path", &STSharePara::Path),
                               Field("user", &STSharePara::User), Field("key", &STSharePara::Key));
    }
};

// Request records.

// Requests with a command id, a command and a list of parameters share one shape.
template <class CmdT, class ParaT>
struct STListReq {
    int64_t CmdId = 0;
    CmdT Cmd = 0;
    // A present list replaces the whole vector, [] gives an engaged empty vector, and null resets
    // the optional.
    std::optional<std::vector<ParaT>> Para;

    static constexpr auto Fields() {
        // Inside the template these member pointers name the current instantiation, so each alias
        // gets its own field table.
        return std::make_tuple(Field("cmd_id", &STListReq::CmdId), Field("cmd", &STListReq::Cmd),
                               Field("para", &STListReq::Para));
    }
};

using STTopoReq = STListReq<EUTopoCmd, STTopoPara>;
using STUserCfgReq = STListReq<EUUserCfgCmd, STUserCfgPara>;
using STDrvReq = STListReq<EUDrvCmd, STDrvPara>;
using STRouteMgReq = STListReq<EURouteMgCmd, STRouteMgPara>;
using STTransReq = STListReq<EUTransCmd, STTransPara>;
using STShareReq = STListReq<EUShareCmd, STSharePara>;

struct STUpdateReq {
    // Unlike the list requests this record has no cmd_id key.
    EUUpdateCmd Cmd = 0;
    std::string Path;
    std::string Key;

    static constexpr auto Fields() {
        return std::make_tuple(Field("cmd", &STUpdateReq::Cmd), Field("path", &STUpdateReq::Path),
                               Field("key", &STUpdateReq::Key));
    }
};

struct STDeployReq {
    int64_t CmdId = 0;
    EUDeployCmd Cmd = 0;
    int64_t Timeouts = 0;  // nanoseconds

    static constexpr auto Fields() {
        return std::make_tuple(Field("cmd_id", &STDeployReq::CmdId), Field("cmd", &STDeployReq::Cmd),
                               Field("timeouts", &STDeployReq::Timeouts));
    }
};

// Sent by the manager to the scheduler module.
struct STSchedCtlReq {
    EUScheCtlCmd Cmd = 0;
    std::string Id;
    std::string Program;
    std::optional<std::vector<std::string>> Args;

    static constexpr auto Fields() {
        return std::make_tuple(Field("cmd", &STSchedCtlReq::Cmd), Field("id", &STSchedCtlReq::Id),
                               Field("program", &STSchedCtlReq::Program),
                               Field("args", &STSchedCtlReq::Args));
    }
};

// Response records that carry data besides the standard fields.
template <class CmdT, class ParaT>
struct STListRsp {
    int64_t CmdId = 0;
    CmdT Cmd = 0;
    EURCode ResultCode = 0;
    std::string ErrCode;
    // The first four keys match STStdRsp, so a peer decoding this as STStdRsp takes them and
    // ignores para as an unknown key.
    std::optional<std::vector<ParaT>> Para;

    static constexpr auto Fields() {
        return std::make_tuple(Field("cmd_id", &STListRsp::CmdId), Field("cmd", &STListRsp::Cmd),
                               Field("result_code", &STListRsp::ResultCode),
                               Field("err_code", &STListRsp::ErrCode), Field("para", &STListRsp::Para));
    }
};

using STTopoRsp = STListRsp<EUTopoCmd, STTopoPara>;
using STUserCfgRsp = STListRsp<EUUserCfgCmd, STUserCfgPara>;
using STDrvRsp = STListRsp<EUDrvCmd, STDrvPara>;
using STRouteMgGetRsp = STListRsp<EURouteMgCmd, STRouteMgPara>;

// Hardware information; declared for completeness, no manager message carries it.
struct STHWInfo {
    std::string HwSN;
    std::string HwMode;
    std::string HwVer;
    std::string SfVer;
    std::string PD;

    static constexpr auto Fields() {
        // "PD" is upper case unlike the other keys; a lower-case "pd" on input still matches
        // through case folding.
        return std::make_tuple(Field("hwSN", &STHWInfo::HwSN), Field("hwMode", &STHWInfo::HwMode),
                               Field("hwVer", &STHWInfo::HwVer), Field("sfVer", &STHWInfo::SfVer),
                               Field("PD", &STHWInfo::PD));
    }
};
