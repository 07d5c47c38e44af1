#ifndef KERROW_VTCONTEXT_H_INCLUDED
#define KERROW_VTCONTEXT_H_INCLUDED

#include <boost/any.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/type_traits/type_identity.hpp>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Named services and other objects that modules look up.  A service is stored
// as the shared pointer type under which it is put, e.g.
// context.Put<VtRandomService>("VtRandomService", rng) stores a
// boost::shared_ptr<VtRandomService>.
class VtContext {
 public:
  // The interface is named, never deduced: a service stored as its concrete
  // type would not be found under its interface.
  template <class Interface>
  void Put(const std::string& name,
           const typename boost::type_identity<boost::shared_ptr<Interface> >::type& service) {
    items_[name] = service;
  }
  // Stores any value as it is (used for Python objects).
  void PutAny(const std::string& name, const boost::any& value) { items_[name] = value; }

  // The item under name as a T, or a default-constructed T (null for a shared
  // pointer) when the name is absent or holds something else.
  template <class T>
  T Get(const std::string& name) const {
    const T* p = Find<T>(name);
    return p ? *p : T();
  }
  // Whether name holds a T.
  template <class T>
  bool Has(const std::string& name) const {
    return Find<T>(name) != nullptr;
  }
  bool Has(const std::string& name) const { return items_.count(name) != 0; }
  const boost::any* GetAny(const std::string& name) const;
  bool Remove(const std::string& name) { return items_.erase(name) != 0; }
  std::vector<std::string> keys() const;

  // The files that the modules made with this context read, by module name,
  // as the modules note them in Configure (VtReader), so that a writer of the
  // same tray can refuse to truncate one.  Not an item: every context has
  // them, and modules, which hold the context const, set them.
  void SetInputFiles(const std::string& module, const std::vector<std::string>& paths) const {
    input_files_[module] = paths;
  }
  const std::map<std::string, std::vector<std::string> >& GetInputFiles() const {
    return input_files_;
  }
  // The files that the writers made with this context have open, by module
  // name (VtWriter, from Configure to Finish), so that a reader of the same
  // tray can refuse to read its own output and a second writer can refuse a
  // file that another one writes.  An empty list: none.
  void SetOutputFiles(const std::string& module, const std::vector<std::string>& paths) const {
    if (paths.empty())
      output_files_.erase(module);
    else
      output_files_[module] = paths;
  }
  const std::map<std::string, std::vector<std::string> >& GetOutputFiles() const {
    return output_files_;
  }
  // Which module of files (as GetInputFiles or GetOutputFiles give them),
  // other than except, names the same file as path, by device and inode, and
  // with which name: {module, name}, or two empty strings where none does.
  // A file that does not exist is the same as no other.
  static std::pair<std::string, std::string> FindSameFile(
      const std::map<std::string, std::vector<std::string> >& files, const std::string& path,
      const std::string& except = std::string());

 private:
  template <class T>
  const T* Find(const std::string& name) const {
    std::map<std::string, boost::any>::const_iterator it = items_.find(name);
    return it == items_.end() ? nullptr : boost::any_cast<T>(&it->second);
  }
  std::map<std::string, boost::any> items_;
  mutable std::map<std::string, std::vector<std::string> > input_files_;
  mutable std::map<std::string, std::vector<std::string> > output_files_;
};

#endif
