// Other programs started from the windows: by name, found on PATH, with an
// argument vector (never through a shell), without waiting for them.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Starts Programma with Argomenti (bytes as the system takes them) and goes
// on at once; the program keeps running if ours ends first. Fine is called
// later from the event loop with true when it ran and exited with status 0,
// false when it could not be started, failed or was killed.
void AvviaProgramma(const std::string& Programma, const std::vector<std::string>& Argomenti,
                    std::function<void(bool Riuscito)> Fine);

// The file's full path, as code page 1252 text for the windows.
std::string PercorsoCompleto(const std::string& NomeFile);
