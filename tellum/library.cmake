# tellum: the analytics client. It stands on the account client's Linux layer
# (acctkit/platform: transport, main queue, preferences, settings, probes)
# and the engine core's key store interface. ICU's character properties judge
# the machine key the service issues.
pkg_check_modules(VANTREL_TELLUM_ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(${VANTREL_TARGET} PUBLIC PkgConfig::VANTREL_TELLUM_ICU)
