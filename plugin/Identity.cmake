# The plug-in's identity as hosts see it: names, codes, category and version.
set(SORBEL_PRODUCT_NAME      "SORBEL")
set(SORBEL_COMPANY_NAME      "VELT Audio")
set(SORBEL_MANUFACTURER_CODE "VELT")
set(SORBEL_PLUGIN_CODE       "Tkav")
set(SORBEL_VERSION           "1.0.7")
set(SORBEL_VST3_CATEGORIES   Fx Mastering Dynamics EQ)
set(SORBEL_DESCRIPTION       "One-screen mastering processor by VELT Audio.")
