#include "enterprise/common/por/value_type_index.h"

namespace Por {
namespace Util {

std::uint32_t GetValueTypeIndex(const View::Unit& unit) {
  GetValueTypeIndexVisitor visitor;
  View::Detail::UnitVisitorAdaptor<GetValueTypeIndexVisitor> adaptor(visitor);
  unit.Accept(adaptor);
  return visitor.GetResult();
}

}  // namespace Util
}  // namespace Por
