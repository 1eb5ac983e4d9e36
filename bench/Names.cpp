// The "names" benchmark: kelvo.exe given its files as names on the command
// line against the same names in a list file, timed from the start of the
// process to its progress window showing (everything before the first
// start: the arguments read, the entries gathered). The run is cancelled
// once the window shows, off the clock.
#include "Benchmarks.h"

#include <cstdio>

#include "Lists.h"
#include "resources/resource.h"
#include "support/TestSupport.h"

namespace {

// The sizes: the most the longest command line holds, and a quarter of it,
// which shows how the time grows.
const unsigned ManyNames = 8000;
const unsigned FewerNames = 2000;

// Name i: three letters or digits, so that 8,000 of them with their blanks
// fit the longest command line the system starts.
std::string Name(unsigned i)
{
    const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    return {digits[i / 1296 % 36], digits[i / 36 % 36], digits[i % 36]};
}

struct TWindowSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK MatchProgressWindow(HWND wnd, LPARAM param)
{
    TWindowSearch* s = reinterpret_cast<TWindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    if (pid == s->pid && IsWindowVisible(wnd) && GetDlgItem(wnd, IDC_BAR)) {
        s->found = wnd;
        return FALSE;
    }
    return TRUE;
}

// Milliseconds from the start of cmdline to its progress window showing,
// looked for every millisecond; -1 when it did not show or the run did not
// end after Cancel.
double TimeToWindow(const std::string& cmdline)
{
    TChild kelvo;
    double t0 = NowMs();
    if (!kelvo.Start(cmdline))
        return -1;
    TWindowSearch s = {kelvo.Pid(), nullptr};
    double ms = -1;
    for (;;) {
        EnumWindows(MatchProgressWindow, reinterpret_cast<LPARAM>(&s));
        if (s.found) {
            ms = NowMs() - t0;
            break;
        }
        DWORD code = 0;
        if (NowMs() - t0 > RunTimeout || (GetExitCodeProcess(kelvo.Handle(), &code) && code != STILL_ACTIVE))
            break;
        Sleep(1);
    }
    if (s.found)
        SendMessageA(GetDlgItem(s.found, IDC_CANCEL), BM_CLICK, 0, 0);
    DWORD code = 1;
    bool ended = kelvo.Wait(RunTimeout, &code);
    if (!ended)
        kelvo.Kill();
    WaitHelpersGone();
    if (ms < 0 || !ended || code != 0) {
        std::fprintf(stderr, "run %s (exit code %lu): %.200s...\n",
                     ms < 0 ? "showed no window" : "did not end on Cancel", code, cmdline.c_str());
        return -1;
    }
    return ms;
}

std::string Names(unsigned count)
{
    std::string names;
    for (unsigned i = 0; i < count; ++i)
        names += " " + Name(i);
    return names;
}

}

bool NamesBench(const TSettings& s, TReport& r)
{
    const std::string kelvo = Quoted(BinDir() + "kelvo.exe") + " /W /F:0 /X:" + Quoted(s.helper);
    const std::string list = s.temp + "names.lst";
    std::string bytes;
    for (unsigned i = 0; i < ManyNames; ++i)
        bytes += Name(i) + "\r\n";
    WriteBytes(list, bytes);
    struct TRun {
        const char* what;
        std::string cmdline;
        std::vector<double> ms;
    };
    TRun runs[] = {
        {"8,000 names in a list (the baseline)", kelvo + " /L:" + Quoted(list), {}},
        {"8,000 names as arguments", kelvo + Names(ManyNames), {}},
        {"2,000 names as arguments", kelvo + Names(FewerNames), {}},
        {"one name as an argument", kelvo + Names(1), {}},
    };
    if (runs[1].cmdline.size() > 32766) {
        std::fprintf(stderr, "the command line of %u names is %u characters long\n", ManyNames,
                     static_cast<unsigned>(runs[1].cmdline.size()));
        return false;
    }
    Say("names runs...\n");
    // Each once untimed (the file cache), then all in turn in every round.
    for (TRun& run : runs)
        if (TimeToWindow(run.cmdline) < 0)
            return false;
    std::string log;
    for (int round = 0; round < s.reps; ++round) {
        for (TRun& run : runs) {
            double ms = TimeToWindow(run.cmdline);
            if (ms < 0)
                return false;
            run.ms.push_back(ms);
            log += Format("%d %.1f %s\n", round, ms, run.what);
        }
    }
    DeleteFileA(list.c_str());
    WriteBytes(s.out + "times.txt", log);

    const TRun &inList = runs[0], &many = runs[1], &fewer = runs[2], &one = runs[3];
    AddFigure(r, "8,000 names as arguments against the same names in a list, to the window",
              "names " + Ms(Median(many.ms)), "list " + Ms(Median(inList.ms)), Ratios(many.ms, inList.ms),
              Target(s, "names"),
              Format("The names take %+.0f ms over the list; 2,000 names take %+.0f ms over one name, 8,000 "
                     "%+.0f ms: four times as many names should take four times as long.",
                     Median(Differences(many.ms, inList.ms)), Median(Differences(fewer.ms, one.ms)),
                     Median(Differences(many.ms, one.ms))));
    r.details += "### Names as arguments: where the time goes\n\n#### From the start to the progress window "
                 "(median of the rounds)\n\n";
    r.details += Row({"run", "to the window", "over one name"});
    r.details += Row({"---", "---", "---"});
    for (const TRun* run : {&one, &fewer, &many, &inList})
        r.details += Row({run->what, Ms(Median(run->ms)), Signed(Median(Differences(run->ms, one.ms)))});
    return true;
}
