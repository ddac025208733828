# Placeholder until the asset-table generator exists.
add_library(pagewren_assets INTERFACE)
