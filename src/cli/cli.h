#pragma once

// The command-line tools of the pravix program: --check, --plan, --rehearse
// and --help. They run without a display (over ssh, in scripts); without any
// of these options the program starts its window as always.

// True when the command line names one of the tools. Decided on the raw
// arguments, before any application object exists.
bool isToolCommand(int argc, char **argv);

// Runs the tool; returns the process's exit code.
int runTool(int argc, char **argv);
