/*
 * A process-wide registry of module classes. Each name maps to its project and a creator function.
 * Create runs the creator with a context, and an unknown name or a Python error raised in the
 * creator becomes a fatal log message.
 */
#include <kerrow/VtFactory.h>

#include "PythonError.h"

#include <boost/python/errors.hpp>

VT_FILE_LOG_UNIT("VtFactory");

VtFactory& VtFactory::Instance() {
  // Built on first call, so registrations made during static initialisation in other files find it
  // ready.
  static VtFactory factory;
  return factory;
}

void VtFactory::Register(const std::string& name, const std::string& project, Creator create) {
  // insert keeps the first registration of a name and ignores later ones with the same name.
  entries_.insert(std::make_pair(name, Entry{project, create}));
}

VtModulePtr VtFactory::Create(const std::string& name, const VtContext& context) const {
  std::map<std::string, Entry>::const_iterator it = entries_.find(name);
  if (it == entries_.end())
    log_fatal("No module class named '%s' is registered; is its project loaded?", name.c_str());
  try {
    return it->second.create(context);
  } catch (const boost::python::error_already_set&) {
    // A constructor's Python default failed; its Python error says why.
    log_fatal("Cannot create a module of class '%s': %s", name.c_str(),
              kerrow::detail::TakePythonError().c_str());
  }
}

const std::string& VtFactory::GetProject(const std::string& name) const {
  std::map<std::string, Entry>::const_iterator it = entries_.find(name);
  if (it == entries_.end()) log_fatal("No module class named '%s' is registered.", name.c_str());
  return it->second.project;
}

std::vector<std::string> VtFactory::Names() const {
  std::vector<std::string> result;
  for (const auto& item : entries_) result.push_back(item.first);
  return result;
}
