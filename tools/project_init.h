// qbpack init: a new project folder that builds at once, for an author to fill in.
#pragma once
#include <string>

// Makes `project` with setup/setup.ini (every key, commented, at its default), setup/english.lng
// (every text with its English default) and program/ with a small example program. Refuses a
// folder that exists and is not empty.
bool InitProject(const std::string& project, std::string& error);
