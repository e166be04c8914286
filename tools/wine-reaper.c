// wine-reaper: runs `wine wine-exec.exe PROGRAM [ARGS]` and exits with its
// code, unless PROGRAM's own Unix process was ended by a signal.
//
// A Windows program whose Unix process is killed (SIGKILL) leaves wineserver
// with exit code 0 for it, so wine-exec alone reports such a death as a
// success. Wine starts every program's Unix process detached from its
// parent; this process is a child subreaper, so the program's process
// becomes its child and its real wait status can be read. wine-exec tells
// which of the adopted processes is the program: it writes that Unix process
// id to the file named by KOLVANE_WINE_REAPER_FILE.
#define _GNU_SOURCE
#include <sys/time.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMaxDeaths = 4096 };
static struct {
  pid_t pid;
  int status;
} deaths[kMaxDeaths];
static int n_deaths;

static void note_death(pid_t pid, int status) {
  if (n_deaths < kMaxDeaths) {
    deaths[n_deaths].pid = pid;
    deaths[n_deaths].status = status;
    ++n_deaths;
  }
}

static const int* status_of(pid_t pid) {
  for (int i = n_deaths - 1; i >= 0; --i)
    if (deaths[i].pid == pid) return &deaths[i].status;
  return NULL;
}

static volatile pid_t wine_pid;

// The harness's wineserver, when it names one: a wineserver that dies (Wine
// 8's can fail an assertion under load) leaves every program of its prefix
// waiting for an answer for ever, a hang that no watchdog inside the program
// can end, since its own timed waits need the server. The harness records it
// as "PID START", the start time naming the process for good: ids are
// reused, and a record without a start time names none.
struct server {
  pid_t pid;
  unsigned long long start;
};

static struct server harness_server(void) {
  struct server s = {0, 0};
  const char* dir = getenv("KOLVANE_WINE_DIR");
  if (!dir) return s;
  char path[4096];
  snprintf(path, sizeof path, "%s/wineserver.pid", dir);
  FILE* f = fopen(path, "r");
  if (!f) return s;
  long pid = 0;
  unsigned long long start = 0;
  if (fscanf(f, "%ld %llu", &pid, &start) == 2 && pid > 0) s = (struct server){(pid_t)pid, start};
  fclose(f);
  return s;
}

static int same_server(struct server a, struct server b) { return a.pid == b.pid && a.start == b.start; }

// Still running as that same wineserver.
static int server_alive(struct server s) {
  char path[64], text[1024];
  snprintf(path, sizeof path, "/proc/%ld/stat", (long)s.pid);
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = '\0';
  // the name may hold blanks and parentheses: the fields go on after the last ")"
  char* open = strchr(text, '(');
  char* close = strrchr(text, ')');
  if (!open || !close || close < open) return 0;
  *close = '\0';
  char state = 0;
  unsigned long long start = 0;
  if (sscanf(close + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
             &state, &start) != 2)
    return 0;
  return state != 'Z' && start == s.start && strstr(open + 1, "wineserver") != NULL;
}

static void sleep_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

// Waits up to `ms` for the wineserver to end; whether it did.
static int server_ends_within(struct server server, long ms) {
  for (long waited = 0; server_alive(server); waited += 20) {
    if (waited >= ms) return 0;
    sleep_ms(20);
  }
  return 1;
}

// What wine-exec reported: the program's Unix process (0 when it could not
// tell) and the program's progress file, which holds the running test.
struct report {
  long program;
  char progress[4096];
};

static void read_report(const char* path, struct report* r) {
  r->program = 0;
  r->progress[0] = '\0';
  FILE* f = fopen(path, "r");
  if (!f) return;
  if (fscanf(f, "%ld", &r->program) != 1) r->program = 0;
  if (fscanf(f, " %4095[^\n]", r->progress) != 1) r->progress[0] = '\0';
  fclose(f);
}

// " during SUITE.TEST" while a test ran, else nothing; the file is removed,
// as wine-exec does when it sees its program end.
static const char* during(const struct report* r) {
  static char text[600];
  text[0] = '\0';
  if (!r->progress[0]) return text;
  FILE* f = fopen(r->progress, "r");
  if (f) {
    char test[512] = "";
    if (fscanf(f, "%511[^\n]", test) == 1 && test[0]) snprintf(text, sizeof text, " during %s", test);
    fclose(f);
  }
  unlink(r->progress);
  return text;
}

// Tells how the harness's wineserver, gone now, ended; whether it died on
// its own (the program then runs again) rather than with a stop of the
// harness, which takes the server's id away before it ends the server.
static int tell_server_end(struct server server, const struct report* r) {
  if (same_server(harness_server(), server)) {
    fprintf(stderr, "wine-reaper: the wineserver (process %ld) ended while the program ran%s; see %s/log/wineserver.log\n",
            (long)server.pid, during(r), getenv("KOLVANE_WINE_DIR"));
    return 1;
  }
  fprintf(stderr, "wine-reaper: the harness was stopped while the program ran%s (its wineserver, process %ld, ended)\n",
          during(r), (long)server.pid);
  return 0;
}

static void on_alarm(int sig) { (void)sig; }

// What ends this process ends wine, as when wine ran in its place.
static void forward(int sig) {
  if (wine_pid > 0) kill(wine_pid, sig);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: wine-reaper WINE ARGS...\n");
    return 2;
  }
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    perror("wine-reaper: prctl");
    return 125;
  }
  // Wine maps some objects of every Windows process at fixed addresses (the
  // shared user data at 0x7ffe0000). With the address space laid out at
  // random, the kernel now and then has put something there first, and the
  // new process dies before any of its code ran ("failed to map the shared
  // user data"): its start fails with ERROR_INTERNAL_ERROR, about one in a
  // few thousand, inside the program under test or inside a cmd.exe it
  // started. The fixed layout holds for every process started from here.
  int persona = personality(0xffffffff);
  if (persona == -1 || personality((unsigned long)persona | ADDR_NO_RANDOMIZE) == -1)
    perror("wine-reaper: personality");
  char report[] = "/tmp/kolvane-wine-reaper-XXXXXX";
  int fd = mkstemp(report);
  if (fd < 0) {
    perror("wine-reaper: mkstemp");
    return 125;
  }
  close(fd);
  // wine-exec creates this once its own work is done (see below)
  char ended[sizeof report + 8];
  snprintf(ended, sizeof ended, "%s.ended", report);
  char self[32];
  snprintf(self, sizeof self, "%ld", (long)getpid());
  setenv("KOLVANE_WINE_REAPER_FILE", report, 1);
  setenv("KOLVANE_WINE_REAPER_PID", self, 1);

  // The harness's wineserver, named before wine starts: a stop of the
  // harness that comes at once must still be told as one.
  struct server server = harness_server();
  pid_t self_pid = getpid();
  pid_t wine = fork();
  if (wine < 0) {
    perror("wine-reaper: fork");
    unlink(report);
    return 125;
  }
  if (wine == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != self_pid) _exit(125);
    execvp(argv[1], argv + 1);
    fprintf(stderr, "wine-reaper: cannot run %s: %s\n", argv[1], strerror(errno));
    _exit(127);
  }
  wine_pid = wine;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = forward;
  sigemptyset(&sa.sa_mask);
  const int forwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
  for (size_t i = 0; i < sizeof forwarded / sizeof forwarded[0]; ++i) sigaction(forwarded[i], &sa, NULL);
  // A look at the wineserver every second: the alarm interrupts the wait.
  if (server.pid > 0 && server_alive(server)) {
    struct sigaction alarm_action;
    memset(&alarm_action, 0, sizeof alarm_action);
    alarm_action.sa_handler = on_alarm;
    sigemptyset(&alarm_action.sa_mask);
    sigaction(SIGALRM, &alarm_action, NULL);
    struct itimerval every = {{1, 0}, {1, 0}};
    setitimer(ITIMER_REAL, &every, NULL);
  } else {
    server.pid = 0;
  }
  // Reap everything that is adopted meanwhile, keeping its status, until
  // wine itself ends.
  int wine_status = 0;
  for (;;) {
    int status;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) {
        if (server.pid > 0 && !server_alive(server)) {
          struct report r;
          read_report(report, &r);
          const int died = tell_server_end(server, &r);
          unlink(report);
          unlink(ended);
          if (r.program > 0) kill((pid_t)r.program, SIGKILL);
          kill(wine, SIGKILL);
          return died ? 75 : 1;
        }
        continue;
      }
      break;
    }
    if (pid == wine) {
      wine_status = status;
      break;
    }
    note_death(pid, status);
  }

  struct report r;
  read_report(report, &r);
  const pid_t program = (pid_t)r.program;
  unlink(report);
  const int marked = access(ended, F_OK) == 0;
  unlink(ended);

  if (program > 0) {
    // wineserver may see the program's end before the kernel has made it a
    // zombie: give it time to finish dying.
    const int* st = status_of(program);
    for (int i = 0; !st && i < 1000; ++i) {
      int status;
      pid_t pid = waitpid(program, &status, WNOHANG);
      if (pid == program) {
        note_death(pid, status);
        st = status_of(program);
      } else if (pid < 0 && errno != EINTR) {
        break;  // not ours (any more): nothing to learn
      } else {
        sleep_ms(10);
      }
    }
    if (st && WIFSIGNALED(*st)) {
      fprintf(stderr, "wine-exec: the program was killed by signal %d (%s)\n", WTERMSIG(*st),
              strsignal(WTERMSIG(*st)));
      return 128 + WTERMSIG(*st);
    }
  }
  if (WIFEXITED(wine_status) && !marked) {
    // wine-exec was ended before it saw its program end. A stopped
    // wineserver ends every program of its prefix at once, and itself a
    // moment later: the harness's stop takes away its id first, so that a
    // stop is told from a death of the server, after which the program runs
    // again (code 75).
    const int code = WEXITSTATUS(wine_status);
    if (server.pid > 0 && server_ends_within(server, 5000)) {
      if (tell_server_end(server, &r)) return 75;
      return code != 0 ? code : 1;
    }
    fprintf(stderr, "wine-reaper: wine-exec was ended (exit code %d) before its program%s\n", code, during(&r));
    return code != 0 ? code : 1;
  }
  if (WIFEXITED(wine_status)) return WEXITSTATUS(wine_status);
  if (WIFSIGNALED(wine_status)) {
    // wine-exec itself was ended; the program may run on without it
    fprintf(stderr, "wine-reaper: wine-exec was killed by signal %d (%s)%s\n", WTERMSIG(wine_status),
            strsignal(WTERMSIG(wine_status)), during(&r));
    return 128 + WTERMSIG(wine_status);
  }
  return 125;
}
