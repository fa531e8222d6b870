# acctkit: the account client and its zui screens. It stands on the platform
# library (transport, main queue, preferences, settings, key store, device
# probe) and the engine's graphics (zui drawing); the libraries below it come
# from tools/layers.txt.
