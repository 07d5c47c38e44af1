#ifndef KERROW_VTSUMMARYSERVICE_H_INCLUDED
#define KERROW_VTSUMMARYSERVICE_H_INCLUDED

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>

// Numbers that modules report at the end of a run, by name.
class VtSummaryService {
 public:
  virtual ~VtSummaryService();
  // A writable value under name; a new name starts at 0.
  virtual double& ValueAt(const std::string& name) = 0;
};
typedef boost::shared_ptr<VtSummaryService> VtSummaryServicePtr;

class VtMapSummaryService : public VtSummaryService {
 public:
  double& ValueAt(const std::string& name) override { return values_[name]; }
  const std::map<std::string, double>& values() const { return values_; }
  std::map<std::string, double>& values() { return values_; }

 private:
  std::map<std::string, double> values_;
};

#endif
