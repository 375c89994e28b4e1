#pragma once
// The root base of objects that are told apart by a dynamic cast.

namespace varune {

class virtual_t {
 public:
  virtual ~virtual_t() = default;
};

}  // namespace varune
