#include "kovel/report/build.h"

#ifndef KOVEL_VERSION
#define KOVEL_VERSION "unknown"
#endif
#ifndef KOVEL_BUILD_TYPE
#define KOVEL_BUILD_TYPE "unknown"
#endif
#ifndef KOVEL_BUILD_FLAGS
#define KOVEL_BUILD_FLAGS "unknown"
#endif

BuildFacts build_facts() {
  BuildFacts b;
  b.kovel_version = KOVEL_VERSION;
#if defined(__clang__)
  b.compiler = std::string("Clang ") + __clang_version__;
#elif defined(__GNUC__)
  b.compiler = std::string("GCC ") + __VERSION__;
#else
  b.compiler = "unknown";
#endif
  b.build_type = KOVEL_BUILD_TYPE;
  b.flags = KOVEL_BUILD_FLAGS;
#ifdef __OPTIMIZE__
  b.optimised = true;
#else
  b.optimised = false;
#endif
#if defined(KOVEL_SANITIZE) || defined(__SANITIZE_ADDRESS__)
  b.sanitizers = true;
#else
  // A sanitizer that defines nothing (UndefinedBehaviorSanitizer alone) is
  // still named by the flags, and a report must not deny its own flags.
  b.sanitizers = b.flags.find("-fsanitize=") != std::string::npos;
#endif
  return b;
}
