#ifndef KERROW_LOAD_PROJECT_H_INCLUDED
#define KERROW_LOAD_PROJECT_H_INCLUDED

#include <string>

// Loads a project library ("libvelmor") from the framework's library
// directory, so that its modules and classes register.  Loading one that is
// already loaded does nothing.  A library that cannot be loaded is an error
// that names it and says why.  The second argument is kept for callers that
// pass it; it asks for a verbose report of what was loaded.
int load_project(const std::string& name, bool verbose = true);

// The directory that holds the framework's libraries.
std::string GetKerrowLibraryDirectory();

#endif
