// Shared helpers; see the headers of this folder.
