// The benchmarks of whole list runs, each program over one entry and the
// full list: "launch" (kelvo.exe against the bare loop, and where its time
// goes), "floor" (against the window floor, and the window's updates) and,
// in a 64-bit prefix, "launch64" and "floor64" (the 64-bit kelvo.exe beside
// the 32-bit one from --x86-bin=; their rows join launch and floor); and
// "report" (a run whose every entry fails, until its report shows).
#include "Benchmarks.h"

#include <cstdio>

#include "Lists.h"
#include "support/TestSupport.h"

namespace {

const int FillMB = 100;

TProgram Kelvo(const std::string& name, const std::string& exe, const char* parts, bool waits)
{
    return {name, exe, true, parts, "", waits};
}

TProgram Baseline(const std::string& name, const std::string& exe, const std::string& options, bool waits)
{
    return {name, exe, false, nullptr, options, waits};
}

std::string PerEntryMs(double ms) { return Format("%+.2f ms", ms); }

bool HasX86Bin(const TSettings& s)
{
    if (s.x86Bin.empty())
        std::fprintf(stderr, "needs --x86-bin=<folder of the 32-bit build's programs>\n");
    return !s.x86Bin.empty();
}

// The table of the 64-bit and the 32-bit programs.
void ArchTable(const std::vector<TProgram>& programs, const std::vector<TTimes>& t, unsigned n, TReport& r)
{
    r.details += "\n#### The 64-bit and the 32-bit program in one 64-bit prefix (median)\n\n";
    r.details += Row({"program", "per further entry, `/W /F:0`", "per further entry, `/W /P /F:0`",
                      "one entry, `/W /F:0`"});
    r.details += Row({"---", "---", "---", "---"});
    for (std::size_t i = 0; i < programs.size(); ++i)
        r.details += Row({programs[i].name, Ms(Median(PerEntry(t[i].full, t[i].one, n))),
                          Ms(Median(PerEntry(t[i].wait, t[i].one, n))), Ms(Median(t[i].one))});
}

}

bool LaunchBench(const TSettings& s, TReport& r)
{
    enum { Bare, BareImports, BareFilled, NoWindow, NoUpdates, Full };
    const std::string bin = BinDir();
    const std::vector<TProgram> programs = {
        Baseline("bare loop (the baseline)", bin + "bareloop.exe", "", true),
        Baseline("bare loop that also loads kelvo's DLLs (user32)", bin + "bareloop_imports.exe", "", false),
        Baseline("bare loop holding 100 MB more memory", bin + "bareloop.exe", Format("/M:%d", FillMB), false),
        Kelvo("kelvo without its progress window", bin + "zparts.exe", "nowindow", false),
        Kelvo("kelvo with its window shown but never updated", bin + "zparts.exe", "noupdates", false),
        Kelvo("kelvo.exe", bin + "kelvo.exe", nullptr, true),
    };
    std::vector<TTimes> t;
    Say("launch and start-up runs...\n");
    if (!TimePrograms(s, programs, t))
        return false;
    const unsigned n = s.entries;
    double start[Full + 1], per[Full + 1];
    for (int v = Bare; v <= Full; ++v) {
        start[v] = Median(t[v].one);
        per[v] = Median(PerEntry(t[v].full, t[v].one, n));
    }
    const TTimes &kelvo = t[Full], &bare = t[Bare];
    double overS = start[Full] - start[Bare];
    AddFigure(r, Format("Launch overhead, %u entries, `/W /F:0`", n), "kelvo " + Sec(Median(kelvo.full)),
              "bare loop " + Sec(Median(bare.full)), Ratios(kelvo.full, bare.full), Target(s, "overhead"),
              Format("kelvo needs %+.0f ms over the bare loop's %.0f ms: start-up %+.1f ms, then %+.2f ms per "
                     "entry: kelvo's DLLs %+.2f ms, its own loop without a window %+.2f ms, owning the shown "
                     "window %+.2f ms, the text and bar updates %+.2f ms (the bare loop holding %d MB more: "
                     "%+.2f ms per start). The probe tables hold the updates' costs inside one process.",
                     Median(Differences(kelvo.full, bare.full)), Median(bare.full), overS, per[Full] - per[Bare],
                     per[BareImports] - per[Bare], per[NoWindow] - per[BareImports], per[NoUpdates] - per[NoWindow],
                     per[Full] - per[NoUpdates], FillMB, per[BareFilled] - per[Bare]));
    double overP = Median(Differences(kelvo.wait, bare.wait));
    AddFigure(r, Format("Launch overhead, %u entries, `/W /P /F:0`", n),
              "kelvo " + Sec(Median(kelvo.wait)), "bare loop " + Sec(Median(bare.wait)),
              Ratios(kelvo.wait, bare.wait), Target(s, "overhead"),
              Format("kelvo needs %+.0f ms over the bare loop's %.0f ms: start-up %+.1f ms (as with `/W`) and "
                     "%+.2f ms per entry. The `floor` benchmark measures the updates' share.",
                     overP, Median(bare.wait), overS, (overP - overS) / n));
    const TTarget& startUp = Target(s, "start-up");
    AddFigure(r, "Start-up, one entry, `/W /F:0`", "kelvo " + Ms(start[Full]),
              "bare loop, one start " + Ms(start[Bare]), Ratios(kelvo.one, bare.one), startUp,
              Format("Loading kelvo's DLLs costs %+.1f ms, its own work around its one start %+.1f ms, showing "
                     "the progress window %+.1f ms, the first updates %+.1f ms: a program that shows this "
                     "window cannot start within %s times one that shows none (the `floor` benchmark "
                     "measures start-up against the window floor).",
                     start[BareImports] - start[Bare], start[NoWindow] - start[BareImports],
                     start[NoUpdates] - start[NoWindow], start[Full] - start[NoUpdates], startUp.bound));

    r.details += Format("### Launch and start-up, `/W /F:0`: where the time goes\n\n"
                        "Each program started whole by the driver, median of %d rounds; "
                        "\"per further entry\" is (time for %u entries - time for one) / %u.\n\n",
                        s.reps, n, n - 1);
    r.details += Row({"Program", "one entry", Format("%u entries", n), "per further entry",
                      "start-up over the bare loop", "per entry over the bare loop"});
    r.details += "|---|---|---|---|---|---|\n";
    for (int v = Bare; v <= Full; ++v)
        r.details += Row({programs[v].name, Ms(start[v]), Sec(Median(t[v].full)), Format("%.2f ms", per[v]),
                          v == Bare ? "" : Signed(start[v] - start[Bare]),
                          v == Bare ? "" : PerEntryMs(per[v] - per[Bare])});
    r.details += "\n";
    return true;
}

bool FloorBench(const TSettings& s, TReport& r)
{
    enum { Floor, NoUpdates, Full };
    const std::string bin = BinDir();
    const std::vector<TProgram> programs = {
        Baseline("window floor (the baseline)", bin + "windowfloor.exe", "", true),
        Kelvo("kelvo with its window shown but never updated", bin + "zparts.exe", "noupdates", true),
        Kelvo("kelvo.exe", bin + "kelvo.exe", nullptr, true),
    };
    std::vector<TTimes> t;
    Say("window floor runs...\n");
    if (!TimePrograms(s, programs, t))
        return false;
    const unsigned n = s.entries;
    const TTimes &kelvo = t[Full], &floor = t[Floor], &quiet = t[NoUpdates];
    auto launchWhy = [&](const std::vector<double>& k, const std::vector<double>& q, const std::vector<double>& f) {
        double updates = Median(Differences(k, q)), rest = Median(Differences(q, f));
        double start = Median(quiet.one) - Median(floor.one);
        return Format("kelvo needs %+.0f ms over the floor's %.0f ms. The window's updates are %+.0f ms of it "
                      "(%+.2f ms per entry); kelvo with its window never updated is %+.0f ms over the floor: "
                      "%+.1f ms of start-up and %+.2f ms per entry (its list loading, its loop and its looks at "
                      "Skip and Cancel).",
                      Median(Differences(k, f)), Median(f), updates, updates / n, rest, start, (rest - start) / n);
    };
    AddFigure(r, Format("Launch overhead against the window floor, %u entries, `/W /F:0`", n),
              "kelvo " + Sec(Median(kelvo.full)), "window floor " + Sec(Median(floor.full)),
              Ratios(kelvo.full, floor.full), Target(s, "overhead"), launchWhy(kelvo.full, quiet.full, floor.full));
    AddFigure(r, Format("Launch overhead against the window floor, %u entries, `/W /P /F:0`", n),
              "kelvo " + Sec(Median(kelvo.wait)), "window floor " + Sec(Median(floor.wait)),
              Ratios(kelvo.wait, floor.wait), Target(s, "overhead"), launchWhy(kelvo.wait, quiet.wait, floor.wait));
    AddFigure(r, "Start-up against the window floor, one entry, `/W /F:0`", "kelvo " + Ms(Median(kelvo.one)),
              "window floor, one start " + Ms(Median(floor.one)), Ratios(kelvo.one, floor.one), Target(s, "start-up"),
              Format("kelvo with its window never updated takes %.1f ms; the probe tables show how long "
                     "StartProgressWindow and the floor's stand-in take to show the window.",
                     Median(quiet.one)));
    const char* updatesWhy = "Per entry kelvo hands the window a text and a position; the probe tables show "
                             "what they cost inside one process, and that real starts slow down while the "
                             "window draws.";
    AddFigure(r, Format("Window updates per entry, `/W /F:0` (kelvo - kelvo never updating its window) / %u", n),
              "kelvo " + Sec(Median(kelvo.full)), "never updated " + Sec(Median(quiet.full)),
              Scaled(Differences(kelvo.full, quiet.full), n), Target(s, "updates"), updatesWhy);
    AddFigure(r, Format("Window updates per entry, `/W /P /F:0` (the same) / %u", n),
              "kelvo " + Sec(Median(kelvo.wait)), "never updated " + Sec(Median(quiet.wait)),
              Scaled(Differences(kelvo.wait, quiet.wait), n), Target(s, "updates"), updatesWhy);

    r.details += Format("### Against the window floor: where the time goes\n\n"
                        "Each program started whole by the driver, median of %d rounds. The window floor "
                        "shows kelvo's progress window as kelvo shows it and starts the same programs the "
                        "same way; it never updates the window.\n\n",
                        s.reps);
    r.details += Row({"Program", "one entry", Format("%u entries, `/W`", n), Format("%u entries, `/W /P`", n),
                      "start-up over the floor", "per entry over the floor, `/W`", "per entry over the floor, `/P`"});
    r.details += "|---|---|---|---|---|---|---|\n";
    for (int p = Floor; p <= Full; ++p)
        r.details += Row({programs[p].name, Ms(Median(t[p].one)), Sec(Median(t[p].full)), Sec(Median(t[p].wait)),
                          p == Floor ? "" : Signed(Median(t[p].one) - Median(floor.one)),
                          p == Floor ? "" : PerEntryMs(Median(Differences(t[p].full, floor.full)) / n),
                          p == Floor ? "" : PerEntryMs(Median(Differences(t[p].wait, floor.wait)) / n)});
    r.details += "\n";
    return true;
}

bool Launch64Bench(const TSettings& s, TReport& r)
{
    const std::vector<TProgram> programs = {
        Kelvo("kelvo.exe, 64-bit", BinDir() + "kelvo.exe", nullptr, true),
        Kelvo("kelvo.exe, 32-bit (WoW64)", s.x86Bin + "kelvo.exe", nullptr, true),
    };
    std::vector<TTimes> t;
    Say("64-bit and 32-bit runs...\n");
    if (!HasX86Bin(s) || !TimePrograms(s, programs, t))
        return false;
    const unsigned n = s.entries;
    std::vector<double> w64 = PerEntry(t[0].full, t[0].one, n), w32 = PerEntry(t[1].full, t[1].one, n);
    std::vector<double> p64 = PerEntry(t[0].wait, t[0].one, n), p32 = PerEntry(t[1].wait, t[1].one, n);
    AddFigure(r, "Per entry, 64-bit / 32-bit (WoW64), `/W /F:0`, one 64-bit prefix",
              "x64 " + Ms(Median(w64)), "x86 " + Ms(Median(w32)), Ratios(w64, w32), Target(s, "per entry"));
    AddFigure(r, "Per entry, 64-bit / 32-bit (WoW64), `/W /P /F:0`, one 64-bit prefix",
              "x64 " + Ms(Median(p64)), "x86 " + Ms(Median(p32)), Ratios(p64, p32), Target(s, "per entry"));
    ArchTable(programs, t, n, r);
    return true;
}

bool Floor64Bench(const TSettings& s, TReport& r)
{
    const std::vector<TProgram> programs = {
        Kelvo("kelvo.exe, 64-bit", BinDir() + "kelvo.exe", nullptr, true),
        Kelvo("kelvo.exe, 32-bit (WoW64)", s.x86Bin + "kelvo.exe", nullptr, true),
        Baseline("window floor, 64-bit", BinDir() + "windowfloor.exe", "", true),
        Baseline("window floor, 32-bit (WoW64)", s.x86Bin + "windowfloor.exe", "", true),
    };
    std::vector<TTimes> t;
    Say("64-bit and 32-bit runs...\n");
    if (!HasX86Bin(s) || !TimePrograms(s, programs, t))
        return false;
    const unsigned n = s.entries;
    std::vector<double> per[4];
    for (int i = 0; i < 4; ++i)
        per[i] = PerEntry(t[i].full, t[i].one, n);
    AddFigure(r, "Per entry over its own window floor, 64-bit and 32-bit (WoW64), `/W /F:0`; ratio of the whole "
              "per-entry times",
              "x64 " + PerEntryMs(Median(Differences(per[0], per[2]))),
              "x86 " + PerEntryMs(Median(Differences(per[1], per[3]))), Ratios(per[0], per[1]), Target(s, "per entry"));
    ArchTable(programs, t, n, r);
    return true;
}

namespace {

// A list of n files that do not exist, each name length characters long:
// folders of 40 letters (longer than a word the field keeps whole) under
// one of the machine's roots.
std::string MissingList(const TSettings& s, const char* file, unsigned n, unsigned length)
{
    std::string bytes;
    for (unsigned i = 0; i < n; ++i) {
        std::string name = Format("C:\\zembra missing\\%u\\", i);
        while (name.size() + 4 < length)
            name += name.size() % 41 == 40 ? '\\' : 'd';
        bytes += name + ".txt\r\n";
    }
    std::string path = s.temp + file;
    WriteBytes(path, bytes);
    return path;
}

// One run of kelvo over list, every entry failing: the time from its start
// until its window is the report (Cancel reads Close), then closed. -1
// when the report did not come.
double TimedReport(const std::string& list, unsigned n)
{
    TChild kelvo;
    double t0 = NowMs();
    if (!kelvo.Start("\"" + BinDir() + "kelvo.exe\" /W /F:0 /L:\"" + list + "\""))
        return -1;
    HWND dlg = WaitForWindow(kelvo.Pid(), "#32770", "Zembra", RunTimeout);
    while (dlg && NowMs() - t0 < RunTimeout && ItemText(dlg, IDC_CANCEL) != "Close")
        Sleep(1);
    double ms = NowMs() - t0;
    const std::string heading = Format("%u of %u files could not be started:", n, n);
    bool shown = dlg && ItemText(dlg, IDC_TEXT).compare(0, heading.size(), heading) == 0;
    if (dlg)
        SendMessageA(GetDlgItem(dlg, IDC_CANCEL), BM_CLICK, 0, 0);
    DWORD code = 0;
    if (!kelvo.Wait(RunTimeout, &code))
        kelvo.Kill();
    if (shown)
        return ms;
    std::fprintf(stderr, "no report of %s\n", list.c_str());
    return -1;
}

}

bool ReportBench(const TSettings& s, TReport& r)
{
    const unsigned n = 1000;
    const unsigned longName = 1000, shortName = 40;
    const std::string longList = MissingList(s, "long.lst", n, longName);
    const std::string shortList = MissingList(s, "short.lst", n, shortName);
    std::vector<double> longMs, shortMs;
    Say("report runs...\n");
    // One untimed run of each (the file cache), then both in turn.
    for (int rep = -1; rep < s.reps; ++rep) {
        double l = TimedReport(longList, n), sh = TimedReport(shortList, n);
        if (l < 0 || sh < 0)
            return false;
        if (rep >= 0) {
            longMs.push_back(l);
            shortMs.push_back(sh);
        }
    }
    const std::string why = "The time is the whole run's: kelvo's start, the failed starts (a name past MAX_PATH "
                            "fails at once, a short one after the shell's lookup), each name shown in the "
                            "window, and the report laid out in the field.";
    AddFigure(r, Format("Report of %u failed entries of %u characters, until it shows", n, longName),
              "long names " + Sec(Median(longMs)), Format("names of %u characters ", shortName) + Sec(Median(shortMs)),
              Ratios(longMs, shortMs), Target(s, "long names"), why);
    AddFigure(r, Format("Report of %u failed entries of %u characters, in seconds", n, longName),
              "long names " + Sec(Median(longMs)), "-", Scaled(longMs, 1000), Target(s, "time"), why);
    r.details += Format("### The report of %u failed entries\n\nkelvo.exe `/W /F:0` over %u names that do not "
                        "exist, from its start until the window is the report, median of %d rounds.\n\n",
                        n, n, s.reps);
    r.details += Row({"names", "until the report shows"});
    r.details += "|---|---|\n";
    r.details += Row({Format("%u characters", longName), Sec(Median(longMs))});
    r.details += Row({Format("%u characters", shortName), Sec(Median(shortMs))});
    r.details += "\n";
    return true;
}
