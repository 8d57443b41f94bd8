// Entries arrive in their own files.
