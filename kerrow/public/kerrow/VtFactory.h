#ifndef KERROW_VTFACTORY_H_INCLUDED
#define KERROW_VTFACTORY_H_INCLUDED

#include <kerrow/VtModule.h>

#include <boost/function.hpp>
#include <map>
#include <string>
#include <vector>

// Constructs a module of class T from its context.
template <class T>
VtModulePtr StandardCreate(const VtContext& context) {
  return VtModulePtr(new T(context));
}

// The module factory: module classes by name, filled while libraries load.
class VtFactory {
 public:
  typedef boost::function<VtModulePtr(const VtContext&)> Creator;
  struct Entry {
    std::string project;
    Creator create;
  };

  static VtFactory& Instance();

  // Registers a class; registering a name twice keeps the first.
  void Register(const std::string& name, const std::string& project, Creator create);
  bool Has(const std::string& name) const { return entries_.count(name) != 0; }
  // Creates a module of the named class; an unknown name is an error that
  // names it.
  VtModulePtr Create(const std::string& name, const VtContext& context) const;
  const std::string& GetProject(const std::string& name) const;
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, Entry> entries_;
};

// Registers a module class when its library loads.
template <class T>
struct VtRegistrator {
  VtRegistrator(const char* name, const char* project) {
    VtFactory::Instance().Register(name, project, &StandardCreate<T>);
  }
};

// Registers a module class under its own name and the project's.
#define VT_MODULE(ClassName)                                                       \
  namespace {                                                                      \
  [[maybe_unused]] const VtRegistrator<ClassName> vt_registrator_##ClassName(#ClassName,       \
                                                                            VT_PROJECT_NAME);  \
  }

#endif
