#pragma once
// Pearson's chi-square statistic of observed counts against expected
// probabilities, and the upper 0.1% critical values for small degrees of
// freedom, for tests of uniform and weighted draws.
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>

namespace testsupport {

// sum over the keys of (observed - n p)^2 / (n p); n is the total observed.
template <class Key>
double chi_square(const std::map<Key, std::int64_t>& observed, const std::map<Key, double>& expected) {
  double n = 0.0;
  for (const auto& [key, count] : observed) n += static_cast<double>(count);
  double sum = 0.0;
  for (const auto& [key, p] : expected) {
    const auto it = observed.find(key);
    const double o = it == observed.end() ? 0.0 : static_cast<double>(it->second);
    const double e = n * p;
    sum += (o - e) * (o - e) / e;
  }
  return sum;
}

// The value a statistic exceeds with probability 0.001 (df 1 to 12).
inline double chi_square_critical_001(std::size_t df) {
  static const double table[] = {10.828, 13.816, 16.266, 18.467, 20.515, 22.458,
                                 24.322, 26.124, 27.877, 29.588, 31.264, 32.909};
  if (df < 1 || df > 12) throw std::out_of_range("chi-square table: df 1 to 12");
  return table[df - 1];
}

}  // namespace testsupport
