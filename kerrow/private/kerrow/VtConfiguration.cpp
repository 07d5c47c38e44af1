/*
 * Keeps a module's declared parameters in declaration order, each with help text, a default and an
 * optional set value. Add declares, Set overrides, and Get returns the set value or else the
 * default. Lookups compare exact names linearly. An unknown name is fatal, and the message lists
 * every parameter and suggests the nearest one by case-insensitive edit distance.
 */
#include <kerrow/VtConfiguration.h>
#include <kerrow/VtLogging.h>

#include <algorithm>
#include <cctype>

VT_FILE_LOG_UNIT("VtConfiguration");

void VtConfiguration::Add(const std::string& name, const std::string& help,
                          const boost::python::object& default_value) {
  // Declaring a name twice is fatal, so Find always returns the only match.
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

namespace {

// Edits (insert, delete, replace, swap two neighbours) between two names,
// ignoring case: "Gian" is one swap from "Gain".
size_t Distance(const std::string& a, const std::string& b) {
  auto same = [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  // d[i][j] is the distance between the first i characters of a and the first j of b. Row and
  // column 0 cost one edit per character.
  std::vector<std::vector<size_t> > d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      // Transposition: for "Gian" against "Gain", the swapped "ia"/"ai" costs 1 from d[2][2]
      // rather than two substitutions.
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// What an error about the unknown parameter name adds: the parameters there
// are, and the closest of them when it is close enough to be a misspelling.
std::string Hint(const std::vector<std::string>& names, const std::string& name) {
  if (names.empty()) return " It has no parameters.";
  std::string text = " Its parameters: ";
  const std::string* best = nullptr;
  // A suggestion must be strictly closer than max(1, len/3)+1. A 7-letter name allows up to 2
  // edits, and a 2-letter name up to 1.
  size_t best_distance = std::max<size_t>(1, name.size() / 3) + 1;
  for (const std::string& candidate : names) {
    text += (&candidate == &names.front() ? "" : ", ") + candidate;
    const size_t distance = Distance(name, candidate);
    // Strict less keeps the first of equally close candidates.
    if (distance < best_distance) {
      best = &candidate;
      best_distance = distance;
    }
  }
  return best ? text + "; did you mean '" + *best + "'?" : text + ".";
}

}  // namespace

const VtConfiguration::Parameter& VtConfiguration::GetParameter(const std::string& name) const {
  const Parameter* p = Find(name);
  if (!p)
    log_fatal("%s has no parameter '%s'.%s", owner_.c_str(), name.c_str(),
              Hint(keys(), name).c_str());
  return *p;
}

void VtConfiguration::Set(const std::string& name, const boost::python::object& value) {
  // GetParameter is fatal on an unknown name, so p always refers into parameters_. The const_cast
  // only undoes the const of the shared lookup.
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
