#pragma once
// Hands every text written to the log to `watch` as well (null: none). It
// runs under the log's lock and must not write to the log itself.
void LogSetWatch(void (*watch)(const wchar_t* text));
