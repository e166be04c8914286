/*
 * Tests the trailer format, the payload reader and the choice of script source against real files.
 * The fixture gives each test its own temporary folder; write puts bytes into a file there, while
 * trailer and exported build the end of a program and a whole program with its script. The tables
 * then compare what read_payload or load_script_file returns, keeping three outcomes apart: a
 * text, no payload, and an error with its exact message.
 */
#include "core/script/payload.h"

#include "core/script/script.h"
#include "core/testing/remove_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kolvane {
namespace payload_tests {
namespace {

namespace fs = std::filesystem;

// u8string may return a string of char8_t, which does not convert to std::string, so the bytes are
// copied over one by one.
std::string utf8(const fs::path& p) {
  auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

class Payload : public ::testing::Test {
 protected:
  // The random number in the name keeps test processes that run at the same time out of each
  // other's folders.
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("kolvane-payload-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    kolvane::testing::remove_tree(dir_);
  }

  // Writes `bytes` at `offset` of a new file (the bytes before are zeros).
  std::string write(const std::string& name, const std::string& bytes, std::uint64_t offset = 0) {
    fs::path p = dir_ / fs::path(std::u8string(name.begin(), name.end()));
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    // Seeking past the end of the new file leaves a gap that reads as zeros, so a test can make a
    // 64 MiB file by writing just the trailer.
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, so that a failed flush is noticed too. EXPECT is used because ASSERT
    // returns without a value and cannot stand in a function that returns a string.
    EXPECT_TRUE(out) << name;
    return utf8(p);
  }

  fs::path dir_;
};

// Overwrites the magic after for_length has set it, so that a test can pair a correct length with
// a wrong magic. A magic longer than 8 bytes would run past the array.
std::string trailer(std::uint64_t length, std::string_view magic = kPayloadMagic) {
  PayloadTrailer t = PayloadTrailer::for_length(length);
  std::copy(magic.begin(), magic.end(), t.magic.begin());
  return t.to_bytes();
}

std::string exported(const std::string& program, const std::string& script) {
  return program + script + trailer(script.size());
}

TEST(PayloadTrailerBytes, LittleEndianLengthThenMagic) {
  std::string bytes = PayloadTrailer::for_length(0x0102030405060708).to_bytes();
  EXPECT_EQ(bytes, std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8) + "BRIXPAY1");
  PayloadTrailer back = PayloadTrailer::from_bytes(bytes);
  EXPECT_EQ(back.length, 0x0102030405060708u);
  // With 20 bytes, 4 remain in front of the trailer: a length of 4 fits and 5 does not. The last
  // case guards the form of the comparison: adding 16 to UINT64_MAX would wrap to 15 and seem to
  // fit.
  EXPECT_TRUE(PayloadTrailer::for_length(4).marks_payload(20));
  EXPECT_FALSE(PayloadTrailer::for_length(5).marks_payload(20));
  EXPECT_FALSE(PayloadTrailer::for_length(0).marks_payload(15));
  EXPECT_TRUE(PayloadTrailer::for_length(kMaxPayloadLength).marks_payload(kMaxPayloadLength + 16));
  EXPECT_FALSE(PayloadTrailer::for_length(kMaxPayloadLength + 1).marks_payload(UINT64_MAX));
  EXPECT_FALSE(PayloadTrailer::for_length(UINT64_MAX).marks_payload(UINT64_MAX));
}

TEST_F(Payload, ReadsOnlyValidTrailers) {
  // The explicit length of 8 keeps the zero bytes, where a plain C string would end at the first
  // one.
  const std::string program = std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(100, '\xCC');
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> text;
  };
  // An empty optional means "no payload", which differs from the empty text of a trailer with
  // length 0. "{}" with a trailer makes 18 bytes and leaves room for 2, so length 2 takes
  // everything in front and length 3 is refused. The last three rows have a correct trailer and
  // fail on their UTF-8 alone.
  const Case cases[] = {
      {"script after program", exported(program, "{\"steps\":[]}"), "{\"steps\":[]}"},
      {"non-ASCII script", exported(program, "{\"name\":\"kịch bản 日本\"}"),
       "{\"name\":\"kịch bản 日本\"}"},
      {"trailer alone, length 0", trailer(0), ""},
      {"empty file", "", std::nullopt},
      {"shorter than a trailer", trailer(0).substr(1), std::nullopt},
      {"program without payload", program, std::nullopt},
      {"other magic", program + "{}" + trailer(2, "BRIXPAY2"), std::nullopt},
      {"lower-case magic", program + "{}" + trailer(2, "brixpay1"), std::nullopt},
      {"length beyond the file", "{}" + trailer(3), std::nullopt},
      {"length of the whole file", "{}" + trailer(2), "{}"},
      {"payload not UTF-8", exported(program, "{\"a\":\"\xC3\x28\"}"), std::nullopt},
      {"payload a lone surrogate", exported(program, "\xED\xA0\x80"), std::nullopt},
      {"payload cut mid-character", exported(program, "\xE6\x97"), std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = write("case" + std::to_string(n++) + ".exe", c.bytes);
    auto r = read_payload(path);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.text);
  }
}

TEST_F(Payload, LengthBoundIs64MiB) {
  // Sparse files: zeros are valid UTF-8, so only the length decides.
  std::string at_bound =
      write("bound.exe", trailer(kMaxPayloadLength), kMaxPayloadLength);
  auto r = read_payload(at_bound);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->size(), kMaxPayloadLength);

  // The file has 8 bytes more than the bound in front of its trailer, so the claimed length would
  // fit and the 64 MiB limit alone refuses it.
  std::string over = write("over.exe", trailer(kMaxPayloadLength + 1), kMaxPayloadLength + 8);
  auto o = read_payload(over);
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_FALSE(o->has_value());
}

TEST_F(Payload, MissingFileIsAFileError) {
  std::string path = utf8(dir_ / "absent.exe");
  auto r = read_payload(path);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("(os error 2)"), std::string::npos) << r.error();

  // The loader puts its prefix around the system's text, and the wording must be the same whether
  // the path takes the payload branch or the plain one.
  auto s = load_script_file(path);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "cannot read " + path + ": " + r.error());

  std::string plain = utf8(dir_ / "absent.brix");
  auto p = load_script_file(plain);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error(), "cannot read " + plain + ": " + r.error());
}

// Only regular files are read: a device or a pipe would block the read (and
// so the runner before anything could stop it).
TEST_F(Payload, DevicesPipesAndFoldersAreRefused) {
  std::vector<std::string> paths;
#ifdef _WIN32
  paths = {"NUL", "\\\\.\\NUL"};
#else
  // No process opens the other end of this pipe, so a loader that opened it in blocking mode and
  // waited for data would hang the test instead of failing it.
  std::string fifo = utf8(dir_ / "pipe.brix");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string folder = utf8(dir_ / "folder.brix");
  fs::create_directories(folder);
  paths = {"/dev/null", "/dev/zero", fifo, folder};
#endif
  for (const std::string& path : paths) {
    auto r = load_script_file(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), "cannot read " + path + ": not a regular file");
  }
  // A script is still read from the folder the pipe is in.
  std::string script = write("ok.brix", "{}");
  auto ok = load_script_file(script);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, "{}");
}

TEST_F(Payload, ScriptSourcesByExtension) {
  const std::string script = "{\"steps\":[]}";
  const std::string program = std::string(40, 'P');
  const std::string bytes = exported(program, script);
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // The extension alone decides. The same 68 bytes (40 of program, 12 of script, 16 of trailer)
  // give the script under "x.exe" but come back whole under "x.exe.brix". In "plain.brix" the
  // cut-off sequence F0 9F 98 becomes one replacement character, not three, and in "bom.brix" the
  // byte order mark is kept.
  const Case cases[] = {
      {"x.exe", bytes, script},
      {"x.EXE", bytes, script},
      {"x.Exe", bytes, script},
      {"kịch bản.exe", bytes, script},
      {"x.exe.brix", bytes, bytes},
      {"x.exee", bytes, bytes},
      {"x.brix", script, script},
      {"kịch bản.brix", script, script},
      {"plain.brix", "{\"a\":\"\xC3\x28\xFF\xF0\x9F\x98\"}", "{\"a\":\"\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\"}"},
      {"bom.brix", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write(c.name, c.bytes);
    auto r = load_script_file(path);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.text);
  }
}

TEST_F(Payload, ExeWithoutScriptIsRefused) {
  // No trailer, a payload that is not UTF-8 and a length over the bound all reach the loader as
  // "no payload", so they share one message, without the "cannot read" of a file error.
  const std::pair<const char*, std::string> cases[] = {
      {"none.exe", std::string(64, 'P')},
      {"bad.exe", exported("P", "\xFF")},
      {"long.exe", "{}" + trailer(kMaxPayloadLength + 1)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    std::string path = write(name, bytes);
    auto r = load_script_file(path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), path + " does not contain an Kolvane script");
  }
}

// An empty payload passes load_script_file as an empty text; the refusal comes one step later,
// when load_script finds no JSON value to parse.
TEST_F(Payload, LoaderRefusesAnEmptyPayload) {
  std::string path = write("empty.exe", trailer(0));
  auto text = load_script_file(path);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "");
  auto script = load_script(*text);
  ASSERT_FALSE(script.ok());
  EXPECT_NE(script.error().find("EOF while parsing a value"), std::string::npos) << script.error();
}

TEST(PayloadPath, ExeExtension) {
  // "..exe" counts because its last dot is not the first character, while "exe" has no dot at all.
  // In "x.ÉXE" the accented letter lies outside ASCII and matches no "e".
  const std::pair<const char*, bool> cases[] = {
      {"a.exe", true},        {"A.EXE", true},        {"dir/x.eXe", true},
      {"C:\\d\\x.Exe", true}, {"..exe", true},        {"a.b.exe", true},
      {".exe", false},        {"dir/.exe", false},    {"x.exee", false},
      {"x.ex", false},        {"x.exe.brix", false},  {"x.exe/y", false},
      {"exe", false},         {"x.", false},          {"x.ÉXE", false},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(has_exe_extension(path), want) << path;
}

}  // namespace
}  // namespace payload_tests
}  // namespace kolvane
