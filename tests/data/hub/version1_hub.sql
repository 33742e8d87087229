-- A hub as vintok-sync --init made it before stations were held to their
-- own names: the version table in "public" and version 1's SQL as it was.
CREATE TABLE vintok_schema (
  version integer PRIMARY KEY, file text NOT NULL, made timestamptz NOT NULL DEFAULT now());
-- The reads of every station, each as the very bytes of its archive record,
-- keyed by the station and the record's place in that station's archive.
CREATE TABLE vintok_read (
  id bigint GENERATED ALWAYS AS IDENTITY UNIQUE,
  station text NOT NULL CHECK (station ~ '^[A-Za-z0-9_.-]{1,64}$'),
  archive_offset bigint NOT NULL CHECK (archive_offset > 0),
  archive_line integer NOT NULL CHECK (archive_line > 1),
  record bytea NOT NULL,
  received timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (station, archive_offset)
);

-- A station adds reads and reads them back, never changes or deletes one;
-- the board and the results tool only read.
DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'vintok_station') THEN
    CREATE ROLE vintok_station NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'vintok_board') THEN
    CREATE ROLE vintok_board NOLOGIN;
  END IF;
END
$$;
GRANT SELECT, INSERT ON vintok_read TO vintok_station;
GRANT SELECT ON vintok_read TO vintok_board;

-- Every insert tells the listeners of "vintok_read" the newest id.
CREATE FUNCTION vintok_read_notify() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('vintok_read', (SELECT max(id)::text FROM added));
  RETURN NULL;
END
$$;
CREATE TRIGGER vintok_read_notify AFTER INSERT ON vintok_read
  REFERENCING NEW TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION vintok_read_notify();
INSERT INTO vintok_schema (version, file) VALUES (1, '001_station_reads.sql');
