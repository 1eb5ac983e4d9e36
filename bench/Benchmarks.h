// The benchmarks of the driver, each a function that measures and adds its
// rows and tables to the report (false when it could not be carried out),
// and the child runs of zbench itself that the probe benchmark times.
#pragma once

#include "Bench.h"

bool ProbeBench(const TSettings& s, TReport& r);   // InProcess.cpp
bool LaunchBench(const TSettings& s, TReport& r);  // Runs.cpp
bool FloorBench(const TSettings& s, TReport& r);
bool Launch64Bench(const TSettings& s, TReport& r);
bool Floor64Bench(const TSettings& s, TReport& r);
bool ReportBench(const TSettings& s, TReport& r);
bool LoadBench(const TSettings& s, TReport& r);    // Load.cpp
bool Load64Bench(const TSettings& s, TReport& r);
bool SoakBench(const TSettings& s, TReport& r);    // Soak.cpp
bool NamesBench(const TSettings& s, TReport& r);   // Names.cpp

// "zbench probe <result file> <helper>": costs inside one process.
int ProbeChild(const char* resultPath, const char* helperPath);
// "zbench dialog <result file>": the window floor's stand-in, shown.
int DialogChild(const char* resultPath);
