#include <kerrow/VtConfiguration.h>
#include <kerrow/VtLogging.h>

VT_FILE_LOG_UNIT("VtConfiguration");

void VtConfiguration::Add(const std::string& name, const std::string& help,
                          const boost::python::object& default_value) {
  if (Find(name))
    log_fatal("The parameter '%s' of %s is declared twice.", name.c_str(), owner_.c_str());
  parameters_.push_back(Parameter{name, help, default_value, boost::python::object(), false});
}

void VtConfiguration::Add(const std::string& name, const std::string& help) {
  Add(name, help, boost::python::object());
}

const VtConfiguration::Parameter* VtConfiguration::Find(const std::string& name) const {
  for (const Parameter& p : parameters_)
    if (p.name == name) return &p;
  return nullptr;
}

bool VtConfiguration::Has(const std::string& name) const { return Find(name) != nullptr; }

const VtConfiguration::Parameter& VtConfiguration::GetParameter(const std::string& name) const {
  const Parameter* p = Find(name);
  if (!p) log_fatal("%s has no parameter '%s'.", owner_.c_str(), name.c_str());
  return *p;
}

void VtConfiguration::Set(const std::string& name, const boost::python::object& value) {
  Parameter& p = const_cast<Parameter&>(GetParameter(name));
  p.value = value;
  p.is_set = true;
}

boost::python::object VtConfiguration::Get(const std::string& name) const {
  const Parameter& p = GetParameter(name);
  return p.is_set ? p.value : p.default_value;
}

std::vector<std::string> VtConfiguration::keys() const {
  std::vector<std::string> result;
  for (const Parameter& p : parameters_) result.push_back(p.name);
  return result;
}
