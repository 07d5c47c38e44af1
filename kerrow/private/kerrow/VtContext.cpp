#include <kerrow/VtContext.h>

const boost::any* VtContext::GetAny(const std::string& name) const {
  std::map<std::string, boost::any>::const_iterator it = items_.find(name);
  return it == items_.end() ? nullptr : &it->second;
}

std::vector<std::string> VtContext::keys() const {
  std::vector<std::string> result;
  for (const auto& item : items_) result.push_back(item.first);
  return result;
}
