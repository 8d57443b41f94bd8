#pragma once
// The data model's error enumerations carry no user text of their own; they
// are thrown wrapped in this exception so that generic handlers still see a
// std::exception. Callers catch 模型异常<E> and word the failure themselves.

#include <stdexcept>
#include <string>

namespace velmora {

template <class E>
class 模型异常 : public std::runtime_error {
public:
    模型异常(E e, const std::string& diagnostic) : std::runtime_error(diagnostic), 错误(e) {}
    E 错误;
};

}  // namespace velmora
