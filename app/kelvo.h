// The main program: run settings, option reading, the three outcomes
// (usage box, single file, list run), the launch strategies and the batch run.
#pragma once

#include <string>
#include <windows.h>

// A launch strategy: executable text, parameter text, by-association flag;
// returns the new process's handle (the caller owns it) or null.
typedef HANDLE (*TLauncher)(const std::string& exeText, const std::string& paramText,
                            bool byAssociation);

// Run settings, set while the command line is read.
extern std::string ExeFile;
extern std::string ListFile;
extern std::string BeforeParams;
extern std::string AfterParams;
extern int FirstDelay;
extern bool WaitReady;
extern bool WaitExit;
extern TLauncher Launcher;

// Process creation flags of every direct start:
// CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP.
const DWORD CreationFlags = 0x04000200;

extern const char* const UsageText;
extern const char* const UsageCaption;

// Encloses the trimmed text in double quotes, adding only those missing.
std::string QuoteArg(const std::string& text);
// The program the shell associates with file; empty when none.
std::string FindAssociatedExe(const std::string& file);
HANDLE LaunchDirect(const std::string& exeText, const std::string& paramText, bool byAssociation);
HANDLE LaunchShell(const std::string& exeText, const std::string& paramText, bool byAssociation);

void ShowUsage();

enum TOutcome { OutcomeUsage, OutcomeSingleFile, OutcomeList };
// Sets the defaults and reads the command line (ArgCount/ArgAt) into the
// run settings; the single file's text goes to singleFile.
TOutcome ReadOptions(std::string& singleFile);
// The whole program: reads the options and carries out the outcome.
void ProgramEntry();

// The list run: every entry of ListFile started in turn, with progress,
// waits, Skip and Cancel.
void RunBatch();
