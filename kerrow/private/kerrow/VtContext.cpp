/*
 * Looks up context items by name and finds another module that has already claimed a given file.
 */
#include <kerrow/VtContext.h>

#include <filesystem>
#include <system_error>

const boost::any* VtContext::GetAny(const std::string& name) const {
  std::map<std::string, boost::any>::const_iterator it = items_.find(name);
  return it == items_.end() ? nullptr : &it->second;
}

std::vector<std::string> VtContext::keys() const {
  std::vector<std::string> result;
  for (const auto& item : items_) result.push_back(item.first);
  return result;
}

std::pair<std::string, std::string> VtContext::FindSameFile(
    const std::map<std::string, std::vector<std::string> >& files, const std::string& path,
    const std::string& except) {
  for (const auto& module : files) {
    if (module.first == except) continue;
    for (const std::string& name : module.second) {
      std::error_code missing;
      // equivalent compares files, not spellings, so two paths to one file match. A missing file
      // only sets the error code and does not match.
      if (std::filesystem::equivalent(path, name, missing)) return {module.first, name};
    }
  }
  // An empty pair means no other module names the file.
  return {};
}
