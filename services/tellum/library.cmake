# tellum: the analytics client. It stands on the platform library (transport,
# main queue, preferences, settings, key store, device probe) and the engine
# core. ICU's character properties judge the machine key the service issues.
pkg_check_modules(VANTREL_TELLUM_ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_TELLUM_ICU)
