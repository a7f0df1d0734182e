-- The tables of a database catalogue: its volumes, the folder tree of each volume, and the id counters.
-- Velkor creates them only in a new SQLite catalogue file; on a database server run this file once to set up
-- a catalogue. Identifiers are unquoted, so a server that folds them to lower case serves them just the same.
-- Dates are stored as "yyyy-MM-dd HH:mm:ss" local wall time.

CREATE TABLE tblVolumes (
    idVolume INTEGER NOT NULL PRIMARY KEY,
    nVolumeType INTEGER NOT NULL,
    txtVolumeName VARCHAR(260) NOT NULL,
    datCreated TIMESTAMP,
    datModified TIMESTAMP,
    intMajVersion SMALLINT,
    intMinVersion SMALLINT
);

CREATE INDEX ixVolumesName ON tblVolumes (txtVolumeName);

-- A volume's root row has idParentFolder -1 and the name VOLUME_ROOT_FOLDER.
CREATE TABLE tblFolders (
    idFolder INTEGER NOT NULL PRIMARY KEY,
    idParentFolder INTEGER NOT NULL,
    idVolume INTEGER NOT NULL,
    strName VARCHAR(260) NOT NULL,
    datCreated TIMESTAMP,
    dwAttrib INTEGER
);

CREATE INDEX ixFoldersParent ON tblFolders (idParentFolder);
CREATE INDEX ixFoldersVolume ON tblFolders (idVolume);

-- idValue is the last id given under idName.
CREATE TABLE tblAutoincrementIDs (
    idName VARCHAR(32) NOT NULL PRIMARY KEY,
    idValue INTEGER NOT NULL
);

INSERT INTO tblAutoincrementIDs (idName, idValue) VALUES ('idVolume', 0);
INSERT INTO tblAutoincrementIDs (idName, idValue) VALUES ('idFolder', 0);
