// Placeholder so that an empty module folder still forms a library.
