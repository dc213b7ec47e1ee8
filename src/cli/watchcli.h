#pragma once

// pravix --watch: a headless watcher of a running Pravix, for cron, systemd
// or a monitoring system. It logs in to the STARS server as a node of its
// own, calls flgon for Pravix's node and prints every event Pravix publishes
// (PUBLISH_RUN_STATE 1) with a time stamp. Exit codes: 0 the run finished,
// 1 it ended stopped or with an error, 2 bad arguments or no login, 3 Pravix
// is gone (it left the server, or no heartbeat came for three intervals).

// True when the arguments hold --watch.
bool isWatchCommand(int argc, char **argv);

// Runs the watcher; returns the process's exit code.
int runWatch(int argc, char **argv);
