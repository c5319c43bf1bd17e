/*
 * Checks the record JSON codec. Marshal and MarshalIndent write every field that a record's
 * Fields() tuple lists, in that order. Unmarshal reads keys without regard to case, ignores
 * unknown keys and returns an Error that is empty on success. A wrong-typed value yields an error,
 * but decoding carries on, so the other fields are still filled. Optional members keep null apart
 * from present values, byte fields travel as padded base64, and StdHead's content holds any JSON
 * value.
 */
#include <gtest/gtest.h>

#include "Record.h"
#include "Records.h"

namespace {

// Fields() pairs each JSON key with a member pointer, and the tuple's order is the order in which
// the keys are written, as the indented test shows.
struct Inner {
    int64_t N = 0;
    std::string S;
    static constexpr auto Fields() {
        return std::make_tuple(Field("n", &Inner::N), Field("s", &Inner::S));
    }
};

// Covers each kind of member the codec handles: optional text, unsigned, optional and by-value
// nested records, an optional list, an optional integer, a double and a bool.
struct Outer {
    std::optional<std::string> Type;
    uint64_t Version = 0;
    std::optional<Inner> Opt;
    Inner ByValue;
    std::optional<std::vector<Inner>> List;
    std::optional<int64_t> MaybeInt;
    double Usage = 0;
    bool Flag = false;
    static constexpr auto Fields() {
        return std::make_tuple(Field("type", &Outer::Type), Field("version", &Outer::Version),
                               Field("opt", &Outer::Opt), Field("by_value", &Outer::ByValue),
                               Field("list", &Outer::List), Field("maybe", &Outer::MaybeInt),
                               Field("usage", &Outer::Usage), Field("flag", &Outer::Flag));
    }
};

// An unset optional list writes null, an emplaced empty one writes [], and default strings write
// as "".
TEST(RecordEncode, KeyOrderNullsAndEmptyLists) {
    STSchedCtlReq r;
    r.Cmd = 2;
    EXPECT_EQ(Marshal(r), R"({"cmd":2,"id":"","program":"","args":null})");
    r.Args.emplace();
    EXPECT_EQ(Marshal(r), R"({"cmd":2,"id":"","program":"","args":[]})");
    r.Args->push_back("a b");
    EXPECT_EQ(Marshal(r), R"({"cmd":2,"id":"","program":"","args":["a b"]})");
}

TEST(RecordEncode, EscapesHtmlCharactersAndLineSeparators) {
    STStdRsp r;
    r.ErrCode = "<a & b>\xE2\x80\xA8";
    EXPECT_EQ(Marshal(r),
              R"({"cmd_id":0,"cmd":0,"result_code":0,"err_code":"\u003ca \u0026 b\u003e\u2028"})");
}

TEST(RecordEncode, BytesAreBase64WithPaddingAndNullWhenAbsent) {
    struct Case {
        std::optional<std::string> raw;
        const char* wire;
    } cases[] = {
        {std::nullopt, "null"}, {std::string(""), R"("")"}, {std::string("a"), R"("YQ==")"},
        {std::string("ab"), R"("YWI=")"}, {std::string("abc"), R"("YWJj")"},
        {std::string("\x00\xff<", 3), R"("AP88")"},
    };
    // Each case round-trips: null decodes back to an absent value and "" to a present empty
    // string, so the two stay distinct; one input byte gives four characters with two = signs, and
    // two bytes give one.
    for (const auto& c : cases) {
        STUserCfgPara p;
        p.FileContent.Data = c.raw;
        const std::string text = Marshal(p);
        EXPECT_NE(text.find(std::string("\"file_content\":") + c.wire), std::string::npos) << text;
        STUserCfgPara back;
        EXPECT_FALSE(Unmarshal(text, back).has_value());
        EXPECT_EQ(back.FileContent.Data, c.raw);
    }
}

TEST(RecordEncode, IndentedFileForm) {
    Outer o;
    o.List.emplace();
    o.Usage = 12.5;
    EXPECT_EQ(MarshalIndent(o),
              "{\n  \"type\": null,\n  \"version\": 0,\n  \"opt\": null,\n  \"by_value\": {\n"
              "    \"n\": 0,\n    \"s\": \"\"\n  },\n  \"list\": [],\n  \"maybe\": null,\n"
              "  \"usage\": 12.5,\n  \"flag\": false\n}");
    o.Usage = 3;  // whole numbers carry no fraction
    EXPECT_NE(MarshalIndent(o).find("\"usage\": 3,\n"), std::string::npos);
}

TEST(RecordDecode, CaseInsensitiveKeysExactMatchWins) {
    STDeployReq r;
    // Upper- and mixed-case keys still fill cmd_id, cmd and timeouts, and the unknown key other is
    // ignored without an error.
    EXPECT_FALSE(Unmarshal(R"({"CMD_ID":7,"Cmd":1,"TIMEOUTS":5,"other":true})", r).has_value());
    EXPECT_EQ(r.CmdId, 7);
    EXPECT_EQ(r.Cmd, 1);
    EXPECT_EQ(r.Timeouts, 5);

    STDeployReq exact;
    EXPECT_FALSE(Unmarshal(R"({"cmd":1,"CMD":2})", exact).has_value());
    EXPECT_EQ(exact.Cmd, 2);  // both name the field; the later one is taken
}

// 9223372036854775808 is one past the largest int64, so it fails like a string, fraction or bool;
// null, absence and negatives pass, and the top level must be an object or null.
TEST(RecordDecode, WrongTypesFailButOtherFieldsAreTaken) {
    struct Case {
        const char* text;
        bool fails;
    } cases[] = {
        {R"({"cmd_id":1,"cmd":"1"})", true},
        {R"({"cmd_id":1,"cmd":1.5})", true},
        {R"({"cmd_id":1,"cmd":true})", true},
        {R"({"cmd_id":1,"cmd":9223372036854775808})", true},
        {R"({"cmd_id":1,"cmd":null})", false},
        {R"({"cmd_id":1})", false},
        {R"({"cmd_id":1,"cmd":-3})", false},
        {R"("text")", true},
        {R"([1])", true},
        {R"(null)", false},
        {R"({"cmd_id":1,)", true},
        {"", true},
    };
    for (const auto& c : cases) {
        STDeployReq r;
        const Error err = Unmarshal(c.text, r);
        EXPECT_EQ(err.has_value(), c.fails) << c.text;
    }
    STDeployReq r;
    // The wrong-typed cmd comes first, yet cmd_id and timeouts after it are still decoded.
    EXPECT_TRUE(Unmarshal(R"({"cmd":"1","cmd_id":4,"timeouts":9})", r).has_value());
    EXPECT_EQ(r.CmdId, 4);
    EXPECT_EQ(r.Timeouts, 9);
}

TEST(RecordDecode, NullAbsentAndEmptyLists) {
    STTopoReq a;
    EXPECT_FALSE(Unmarshal(R"({"cmd_id":1,"cmd":0,"para":null})", a).has_value());
    EXPECT_FALSE(a.Para.has_value());
    STTopoReq b;
    EXPECT_FALSE(Unmarshal(R"({"cmd_id":1,"cmd":0,"para":[]})", b).has_value());
    ASSERT_TRUE(b.Para.has_value());
    EXPECT_TRUE(b.Para->empty());
    STTopoReq c;
    // The key AVD fills the member written as aVd, and a null list element becomes a default
    // record rather than an error.
    EXPECT_FALSE(Unmarshal(R"({"para":[{"AVD":"e1","driver":"d"},null]})", c).has_value());
    ASSERT_EQ(c.Para->size(), 2u);
    EXPECT_EQ((*c.Para)[0].AVd, "e1");
    EXPECT_EQ((*c.Para)[1].AVd, "");
    EXPECT_EQ(Marshal(c), R"({"cmd_id":0,"cmd":0,"para":[{"state":0,"type":0,"aVd":"e1","driver":"d","version":""},{"state":0,"type":0,"aVd":"","driver":"","version":""}]})");
}

TEST(RecordDecode, EscapedTextAndNestedRecords) {
    Outer o;
    const Error err = Unmarshal(
        R"({"TYPE":"\u003cx\u003e","version":18446744073709551615,"opt":{"n":"bad","s":"kept"},)"
        R"("list":[{"n":1}],"maybe":5,"usage":0.25,"flag":true,"version2":1})",
        o);
    ASSERT_TRUE(err.has_value());  // opt.n has the wrong type
    EXPECT_EQ(o.Type, "<x>");
    EXPECT_EQ(o.Version, UINT64_MAX);
    ASSERT_TRUE(o.Opt.has_value());
    EXPECT_EQ(o.Opt->S, "kept");
    EXPECT_EQ(o.MaybeInt, 5);
    EXPECT_DOUBLE_EQ(o.Usage, 0.25);
    EXPECT_TRUE(o.Flag);
    ASSERT_TRUE(o.List.has_value());
    EXPECT_EQ((*o.List)[0].N, 1);

    Outer neg;
    // A negative number cannot go into the unsigned version.
    EXPECT_TRUE(Unmarshal(R"({"version":-1})", neg).has_value());
}

TEST(RecordDecode, IllegalBase64Fails) {
    STUserCfgPara p;
    // Missing padding, a character outside the alphabet and data after the padding each fail.
    for (const char* text : {R"({"file_content":"YQ="})", R"({"file_content":"Y*==")", R"({"file_content":"YQ==YQ=="})"}) {
        EXPECT_TRUE(Unmarshal(text, p).has_value()) << text;
    }
}

TEST(RecordEnvelope, ContentIsAnyValueInOrder) {
    StdHead h;
    h.Src = "qviot.local.QV_EDGE_MGT";
    h.Topic = "rsp.comp.update";
    STStdRsp r;
    r.CmdId = 5;
    r.Cmd = 2;
    r.ErrCode = "NULL";
    h.Content = ToJson(r);
    EXPECT_EQ(Marshal(h),
              R"({"src":"qviot.local.QV_EDGE_MGT","topic":"rsp.comp.update","content":{"cmd_id":5,"cmd":2,"result_code":0,"err_code":"NULL"}})");
    h.Content = "";
    EXPECT_EQ(Marshal(h), R"({"src":"qviot.local.QV_EDGE_MGT","topic":"rsp.comp.update","content":""})");
    StdHead back;
    // Content keeps the object's key order (b before a), and 9007199254740993, which is 2^53+1 and
    // has no exact double, dumps back unchanged.
    EXPECT_FALSE(Unmarshal(R"({"Src":"a","topic":"t","content":{"b":9007199254740993,"a":[1,2]}})", back).has_value());
    EXPECT_EQ(back.Src, "a");
    EXPECT_EQ(record::Dump(back.Content), R"({"b":9007199254740993,"a":[1,2]})");
}

}  // namespace
