#ifndef KERROW_VTCONFIGURATION_H_INCLUDED
#define KERROW_VTCONFIGURATION_H_INCLUDED

#include <boost/python/object.hpp>
#include <string>
#include <vector>

// The parameter table of one module: declared parameters in declaration order,
// each with its help text, its default and the value that the steering script
// set.  Values are Python objects; GetParameter converts them.
class VtConfiguration {
 public:
  struct Parameter {
    std::string name;
    std::string help;
    boost::python::object default_value;  // None when declared without one
    boost::python::object value;          // None until set
    bool is_set;
  };

  VtConfiguration() = default;
  explicit VtConfiguration(const std::string& owner) : owner_(owner) {}

  // Declares a parameter; declaring a name twice is an error.
  void Add(const std::string& name, const std::string& help,
           const boost::python::object& default_value);
  void Add(const std::string& name, const std::string& help);
  template <class T>
  void Add(const std::string& name, const std::string& help, const T& default_value) {
    Add(name, help, boost::python::object(default_value));
  }

  // Sets the value of a declared parameter; an undeclared name is an error that
  // names the parameter and the module.
  void Set(const std::string& name, const boost::python::object& value);
  // The value set, or else the default.  An undeclared name is an error.
  boost::python::object Get(const std::string& name) const;
  bool Has(const std::string& name) const;
  const Parameter& GetParameter(const std::string& name) const;
  const std::vector<Parameter>& parameters() const { return parameters_; }
  std::vector<std::string> keys() const;

  // Names the module in error texts ("module 'pmt' of class VeskPMTSimulator").
  void SetOwner(const std::string& owner) { owner_ = owner; }
  const std::string& GetOwner() const { return owner_; }

 private:
  const Parameter* Find(const std::string& name) const;
  std::string owner_;
  std::vector<Parameter> parameters_;
};

#endif
