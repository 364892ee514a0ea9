#include "enterprise/common/por/serialize/unit_form.h"

#include "enterprise/common/por/serialize/unit_serialization.h"

namespace Serialization {

void Form<std::shared_ptr<const Por::View::Unit>>::Write(Serializer& s, const ElementDescriptor& e,
                                                         const std::shared_ptr<const Por::View::Unit>& v) {
  ElementScope element(s, e);
  Por::Serialization::WriteUnit(s, v);
  element.Close();
}

void Form<std::shared_ptr<const Por::View::Unit>>::Read(Deserializer& d, const ElementDescriptor& e,
                                                        std::shared_ptr<const Por::View::Unit>& v) {
  ReadElementScope element(d, e);
  Por::Serialization::ReadUnit(d, v);
  element.Close();
}

}  // namespace Serialization
