// Cluster configuration file.
