/*
 * Loads a project's shared library, given by bare name, from the directory that holds the
 * framework's own library. That directory comes from asking the dynamic loader which file contains
 * one of this file's functions.
 */
#include <kerrow/VtLogging.h>
#include <kerrow/load_project.h>

#include <dlfcn.h>

VT_FILE_LOG_UNIT("load_project");

std::string GetKerrowLibraryDirectory() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&GetKerrowLibraryDirectory), &info) || !info.dli_fname)
    log_fatal("Cannot find where the framework's library was loaded from.");
  const std::string path = info.dli_fname;
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

int load_project(const std::string& name, bool verbose) {
  // A bare project name, never a path: the library comes from our own directory.
  if (name.empty() || name.find('/') != std::string::npos)
    log_fatal("'%s' is not a project library name.", name.c_str());
  std::string file = name;
  // "foo" becomes "libfoo.so"; "libfoo.so" stays as it is.
  if (file.compare(0, 3, "lib") != 0) file = "lib" + file;
  if (file.size() < 3 || file.compare(file.size() - 3, 3, ".so") != 0) file += ".so";
  const std::string path = GetKerrowLibraryDirectory() + "/" + file;
  // RTLD_NOW fails here on unresolved symbols; RTLD_GLOBAL lets libraries loaded later use this
  // one's symbols.
  if (!dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
    const char* why = dlerror();
    log_fatal("Cannot load the project library '%s' (%s): %s", name.c_str(), path.c_str(),
              why ? why : "unknown error");
  }
  if (verbose) log_info("Loaded %s", path.c_str());
  return 0;
}
