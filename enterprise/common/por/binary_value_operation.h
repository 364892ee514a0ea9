#pragma once

// The double dispatch over the kinds of two units on which equality, the three-way order and assignment
// are built. The left unit is visited to learn its kind, then the right unit with the left value in hand,
// and the operation is called once with both values in their own types:
//
//   struct MyOperation {
//     void operator()(const View::ScalarValue<int>& left, const View::ScalarValue<int>& right);  // same kind
//     template <class L, class R> void operator()(const L& left, const R& right);               // mixed kinds
//   };
//   Por::Util::BinaryValueOperation::Run(operation, left, right);
//
// The operation keeps its outcome in its own fields. RunChanging visits the left unit through the changeable
// flavour instead (the assignment's destination); the right unit is always read only. Nothing is allocated: the resolvers live on the stack.

#include <type_traits>

#include "enterprise/common/por/unit.h"

namespace Por {
namespace Util {
namespace BinaryValueOperation {

// Visits the right unit with the resolved left value and calls the operation with both.
template <class Op, class LeftValue>
class RightResolver {
 public:
  RightResolver(Op& operation, LeftValue& left) : operation_(&operation), left_(&left) {}

  template <class RightValue>
  void operator()(const RightValue& right) {
    (*operation_)(*left_, right);
  }

 private:
  Op* operation_;
  LeftValue* left_;
};

// Visits the left unit (read-only when LeftUnit is const Por::View::Unit, changeable when it is
// Por::Modification::Unit) and hands its value to a RightResolver over the right unit.
template <class Op, class LeftUnit>
class LeftResolver {
 public:
  LeftResolver(Op& operation, const View::Unit& right) : operation_(&operation), right_(&right) {}

  template <class LeftValue>
  void operator()(LeftValue& left) {
    RightResolver<Op, LeftValue> resolver(*operation_, left);
    View::Detail::UnitVisitorAdaptor<RightResolver<Op, LeftValue>> adaptor(resolver);
    right_->Accept(adaptor);
  }

 private:
  Op* operation_;
  const View::Unit* right_;
};

// Runs the operation over the two units; exceptions of the operation pass through unchanged.
template <class Op>
void Run(Op& operation, const View::Unit& left, const View::Unit& right) {
  LeftResolver<Op, const View::Unit> resolver(operation, right);
  View::Detail::UnitVisitorAdaptor<LeftResolver<Op, const View::Unit>> adaptor(resolver);
  left.Accept(adaptor);
}

// The same with the left unit visited through the changeable flavour.
template <class Op>
void RunChanging(Op& operation, Modification::Unit& left, const View::Unit& right) {
  LeftResolver<Op, Modification::Unit> resolver(operation, right);
  Modification::Detail::UnitVisitorAdaptor<LeftResolver<Op, Modification::Unit>> adaptor(resolver);
  left.Accept(adaptor);
}

}  // namespace BinaryValueOperation
}  // namespace Util
}  // namespace Por
