/*
 * Points a device bundle at the twins one TwinDevices owns, so the bundle must not outlive that
 * object, and spells out the twins' type names.
 */
#include "program/devices_testing.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace numbrook {
namespace {

std::string Demangled(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so the pointer releases it with free, not
  // delete.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

template <typename... Twins>
std::vector<std::string> NamesOf(const std::tuple<Twins...>*) {
  return {Demangled(typeid(Twins))...};
}

}  // namespace

Devices TwinDevices::Bundle(bool narrated) {
  Devices devices;
  devices.files = &disk;
  devices.clock = &clock;
  devices.random = &random;
  devices.speaker = &speaker;
  devices.voice = &voice;
  devices.printer = &printer;
  devices.narrator = narrated ? &narrator : nullptr;
  devices.display = &screen;
  return devices;
}

std::vector<std::string> TwinDevices::TypeNames() {
  // The null pointer only carries the type list for deduction; no twin is built.
  return NamesOf(static_cast<const TwinTypes*>(nullptr));
}

}  // namespace numbrook
