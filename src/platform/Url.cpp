// Filled by the URL module.
