#pragma once
// The script runner's side of the framework's script-host port
// (vlib/script_host_port.h): the Lua state, the call frames, the script
// variables and the label call. Registered by the runner's constructor.

// Calls `label` in the script at `path` as a new frame (": CallScript:"),
// making the runner first when there is none. An empty path is the
// innermost frame's script; with no frame (or one without a path) nothing
// is called. True when the call ran: its frame's story screen now runs.
bool call_script_label(const char* path, const char* label);

// Points the framework's port at this runner.
void register_script_host_port();
