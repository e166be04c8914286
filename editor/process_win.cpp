// The editor's child processes on Windows. Every pipe is created so that
// no other child can inherit it: each child gets a handle list holding its
// own ends only (so a run, a recording and picks started at once never
// hold each other's pipes open), and the editor closes the child's ends
// right after the start.
#include <windows.h>
#include <shellapi.h>

#include "core/os/env.h"
#include "core/os/error.h"
#include "core/os/process.h"
#include "core/os/text.h"
#include "editor/process.h"

namespace kolvane::editor {
namespace {

// Starts child processes with CreateProcessW and gives the editor its ends of their pipes.
// start_child and start_program choose the three standard handles, create_process lends exactly
// those to the child, and WinChild and WinInput then own the process handle and the pipe ends.
// Handle closes what it owns on every path, and it turns INVALID_HANDLE_VALUE into null so that a
// single test for emptiness is enough.
class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_;
};

// A pipe whose both ends are not inheritable.
Status make_pipe(Handle& read_end, Handle& write_end) {
  HANDLE r = nullptr, w = nullptr;
  // Null security attributes make both handles non-inheritable from the start, so there is no
  // moment in which another child could pick them up.
  if (!CreatePipe(&r, &w, nullptr, 0)) return fail(last_os_error_text());
  read_end = Handle(r);
  write_end = Handle(w);
  return {};
}

Result<Handle> open_null(DWORD access) {
  HANDLE h = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(last_os_error_text());
  return Handle(h);
}

// Starts the command line with exactly these three standard handles and no
// other handle of ours. The handles are made inheritable only for the
// start; every start of the editor passes a handle list, so no other child
// can take them meanwhile.
Result<PROCESS_INFORMATION> create_process(const wchar_t* exe, std::wstring cmd, HANDLE in, HANDLE out,
                                           HANDLE err) {
  // A handle that serves several streams is listed once. With the null device as input and error
  // and a pipe as output, the list is {null, pipe} and `count` is 2; start_program passes one
  // handle three times and gets a count of 1.
  HANDLE list[3];
  DWORD count = 0;
  for (HANDLE h : {in, out, err}) {
    bool seen = false;
    for (DWORD i = 0; i < count; ++i) seen = seen || list[i] == h;
    if (!seen) list[count++] = h;
  }
  for (DWORD i = 0; i < count; ++i)
    if (!SetHandleInformation(list[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return fail(last_os_error_text());
  // Takes the inherit flag away again on each return from here on, whether the start worked or
  // not.
  struct Uninherit {
    HANDLE* l;
    DWORD n;
    ~Uninherit() {
      for (DWORD i = 0; i < n; ++i) SetHandleInformation(l[i], HANDLE_FLAG_INHERIT, 0);
    }
  } uninherit{list, count};

  SIZE_T size = 0;
  // The first call has no buffer and serves only to learn the size; its failure is expected, so
  // the result is not looked at.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string mem(size, '\0');
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(mem.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return fail(last_os_error_text());
  // Declared after `mem`, so it is destroyed first and the attribute list is deleted while its
  // memory still exists.
  struct Delete {
    LPPROC_THREAD_ATTRIBUTE_LIST a;
    ~Delete() { DeleteProcThreadAttributeList(a); }
  } del{attrs};
  // The attribute keeps a pointer to `list` and no copy, so the array must live until
  // CreateProcessW has returned.
  if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list, count * sizeof(HANDLE),
                                 nullptr, nullptr))
    return fail(last_os_error_text());

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  si.lpAttributeList = attrs;
  PROCESS_INFORMATION pi{};
  // Inheritance must be on (TRUE) for the handle list to work, and the EXTENDED flag tells Windows
  // to look at the attribute list behind StartupInfo. CreateProcessW may write into the command
  // line, which is why `cmd` is a string of our own.
  if (!CreateProcessW(exe, cmd.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &si.StartupInfo, &pi))
    return fail(last_os_error_text());
  return pi;
}

class WinInput final : public ChildInput {
 public:
  explicit WinInput(Handle h) : h_(std::move(h)) {}
  Status write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD n = 0;
      if (!WriteFile(h_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr))
        return fail(last_os_error_text());
      // WriteFile reports how much it took; the loop goes on with the rest until nothing is left.
      bytes.remove_prefix(n);
    }
    return {};
  }

 private:
  Handle h_;
};

class WinChild final : public ChildProcess {
 public:
  WinChild(Handle process, Handle out) : process_(std::move(process)), out_(std::move(out)) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    // After close_output there is no handle to read, and this counts as the end of the output.
    if (!out_) return std::size_t{0};
    DWORD n = 0;
    if (!ReadFile(out_.get(), buffer, static_cast<DWORD>(size), &n, nullptr)) {
      DWORD e = GetLastError();
      // A broken pipe means that the last write end has closed. That is how a child's output
      // normally ends, so it gives 0 like an end of file and not an error.
      if (e == ERROR_BROKEN_PIPE) return std::size_t{0};
      return fail(os_error_text(e));
    }
    return static_cast<std::size_t>(n);
  }
  void close_output() override { out_.reset(); }
  Result<std::int32_t> wait() override {
    if (WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) return fail(last_os_error_text());
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) return fail(last_os_error_text());
    // The code is unsigned in Windows and signed here: 7 stays 7, while 0xC0000005 becomes
    // -1073741819.
    return static_cast<std::int32_t>(code);
  }

 private:
  Handle process_;
  Handle out_;
};

}  // namespace

Result<StartedChild> start_child(const std::string& exe, const std::vector<std::string>& args, bool input_pipe) {
  // Declared before anything can fail, so that each early return closes the ends made so far.
  Handle out_read, out_write, in_read, in_write;
  if (auto made = make_pipe(out_read, out_write); !made) return made.take_error();
  // Opened for reading and writing because the same handle stands in for the input, when there is
  // no input pipe, and for the error output.
  auto null = open_null(GENERIC_READ | GENERIC_WRITE);
  if (!null) return null.take_error();
  if (input_pipe) {
    if (auto made = make_pipe(in_read, in_write); !made) return made.take_error();
  }
  std::wstring wexe = widen(exe);
  std::wstring cmd = widen(windows_command_line(exe, args));
  // The child gets `in_read` and `out_write`. Both close here when the function returns; a write
  // end kept open would hold back the broken pipe that ends WinChild::read.
  auto pi = create_process(wexe.c_str(), std::move(cmd), input_pipe ? in_read.get() : null->get(),
                           out_write.get(), null->get());
  if (!pi) return pi.take_error();
  // Only the process handle is needed later, for wait(); the thread handle would otherwise stay
  // open.
  CloseHandle(pi->hThread);
  StartedChild started;
  started.process = std::make_unique<WinChild>(Handle(pi->hProcess), std::move(out_read));
  if (input_pipe) started.input = std::make_unique<WinInput>(std::move(in_write));
  return started;  // the child's ends close here
}

Status start_program(const std::string& program, const std::vector<std::string>& args) {
  auto null = open_null(GENERIC_READ | GENERIC_WRITE);
  if (!null) return null.take_error();
  std::wstring cmd = widen(windows_command_line(program, args));
  // Without an executable path Windows takes the program from the first word of the command line
  // and searches for it, so a bare name works here.
  auto pi = create_process(nullptr, std::move(cmd), null->get(), null->get(), null->get());
  if (!pi) return pi.take_error();
  CloseHandle(pi->hThread);
  // Closing the handles does not end the program; it runs on by itself.
  CloseHandle(pi->hProcess);
  return {};
}

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

// A result as long as the buffer means that the path was cut, so the buffer doubles: 260, 520,
// 1040 and so on. The last try has 33280 characters; if that is full too, the path is given as
// empty.
std::string own_executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
    if (buf.size() > 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

std::string temp_folder() { return system_temp_dir(); }

// The arguments of main are ignored and the wide command line is split again, since narrow
// arguments lose characters that the code page lacks. The program name at index 0 is left out.
std::vector<std::string> command_line_arguments(int, char**) {
  std::vector<std::string> out;
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!argv) return out;
  for (int i = 1; i < n; ++i) out.push_back(narrow(argv[i]));
  // CommandLineToArgvW puts the array and its strings into one block, so one LocalFree releases
  // all of it, after the copies are made.
  LocalFree(argv);
  return out;
}

}  // namespace kolvane::editor
