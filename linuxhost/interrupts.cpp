// linuxhost/interrupts.cpp - the names of the environments --multitasker can simulate.
#include "linuxhost/interrupts.h"

std::optional<Multitasker> ParseMultitasker(std::string_view name) {
  if (name == "dos") return Multitasker::Dos;
  if (name == "desqview") return Multitasker::DesqView;
  if (name == "os2") return Multitasker::Os2;
  if (name == "windows") return Multitasker::Windows;
  return std::nullopt;
}
