#pragma once

// Private to the store.

#include <SQLiteCpp/Database.h>

#include <QString>

#include <memory>
#include <vector>

namespace ombrix::database {

// Raised by each migration step; a file written by a newer version is left
// untouched rather than guessed at.
inline constexpr int kSchemaVersion = 4;

// Whether the asset marks (AssetRepeat, AssetIdUnusual) can be trusted: their
// tables and every trigger that keeps them are in place, and no write has
// put them in doubt since they were last built.
bool assetMarksTrusted(SQLite::Database &db);

struct PropertyDeclaration {
    const char *name;
    const char *type; // "text" or "int64"
};

// A collection as declared to the store: its properties in declaration order
// (the id property, always "id", is not among them).
struct CollectionDeclaration {
    const char *name;
    std::vector<PropertyDeclaration> properties;
};

// Device first, then Asset.
const std::vector<CollectionDeclaration> &collectionDeclarations();

// A property's number: its position among the collection's property names in
// ascending order, from 0.
int propertyNumber(const CollectionDeclaration &collection, const char *property);

// Opens the file at `path` (creating it), switches it to WAL and brings its
// schema to kSchemaVersion in one transaction.
std::unique_ptr<SQLite::Database> openStoreFile(const QString &path);
// A second, read-only connection to a file that openStoreFile has opened.
std::unique_ptr<SQLite::Database> openStoreFileForReading(const QString &path);

} // namespace ombrix::database
