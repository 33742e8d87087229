-- The event's data lives in the hub: the event file, the start list and the
-- class rules as the organiser stored them, every version kept, so that
-- every board and results tool takes the same ones. Only the organiser (the
-- owner of the schema, or a login that may act as it, such as the one that
-- runs --init) stores them; stations and the board only read them.
CREATE TABLE vintok.event_data (
  kind text NOT NULL CHECK (kind IN ('event', 'start-list', 'classes')),
  version integer NOT NULL CHECK (version > 0),
  name text NOT NULL,  -- the file's own name, as it was stored from
  bytes bytea NOT NULL,
  stored timestamptz NOT NULL DEFAULT now(),
  stored_by text NOT NULL DEFAULT session_user,
  PRIMARY KEY (kind, version)
);
ALTER TABLE vintok.event_data OWNER TO vintok_owner;
GRANT SELECT ON vintok.event_data TO vintok_station, vintok_board;

-- Every new version tells the listeners of "vintok_event_data" its kind.
CREATE FUNCTION vintok.event_data_notify() RETURNS trigger LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM pg_notify('vintok_event_data', NEW.kind || ' ' || NEW.version);
  RETURN NULL;
END
$$;
ALTER FUNCTION vintok.event_data_notify() OWNER TO vintok_owner;
CREATE TRIGGER event_data_notify AFTER INSERT ON vintok.event_data
  FOR EACH ROW EXECUTE FUNCTION vintok.event_data_notify();

-- What each station's sync last said of itself: its archive's file name,
-- how many records the archive held and how far it reached, and when. The
-- sync says it before it ships and every few seconds while idle, so that
-- the referee sees what a station has not shipped yet, and a station whose
-- sync stopped.
CREATE TABLE vintok.station_report (
  station text PRIMARY KEY CHECK (station ~ '^[A-Za-z0-9_.-]{1,64}$'),
  archive text NOT NULL,
  archive_records bigint NOT NULL CHECK (archive_records >= 0),
  archive_bytes bigint NOT NULL CHECK (archive_bytes >= 0),
  reported timestamptz NOT NULL
);
ALTER TABLE vintok.station_report OWNER TO vintok_owner;
GRANT SELECT ON vintok.station_report TO vintok_station, vintok_board;

-- The login's own station's report, and nobody else's.
CREATE FUNCTION vintok.report_station(archive text, records bigint, bytes bigint)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF NOT pg_has_role(session_user, 'vintok_station', 'MEMBER') THEN
    RAISE EXCEPTION 'the login % is no station (not in the role vintok_station)', session_user
      USING ERRCODE = 'insufficient_privilege';
  END IF;
  INSERT INTO vintok.station_report AS held (station, archive, archive_records, archive_bytes, reported)
    VALUES (session_user, archive, records, bytes, clock_timestamp())
    ON CONFLICT (station) DO UPDATE
      SET archive = EXCLUDED.archive, archive_records = EXCLUDED.archive_records,
          archive_bytes = EXCLUDED.archive_bytes, reported = EXCLUDED.reported;
END
$$;
ALTER FUNCTION vintok.report_station(text, bigint, bigint) OWNER TO vintok_owner;
REVOKE ALL ON FUNCTION vintok.report_station(text, bigint, bigint) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION vintok.report_station(text, bigint, bigint) TO vintok_station;

-- Every station as the referee sees it: each login of a station, each
-- station that reported, each that has reads. A station is connected while
-- its sync holds the station's claim (its connection is open) and said
-- something within the last 15 seconds (it is not frozen). The reads are
-- counted in one pass over the table, and each station's last read is found
-- through the primary key.
CREATE VIEW vintok.station_view AS
WITH held AS (
    SELECT station, count(*) AS shipped FROM vintok.read GROUP BY station),
  stations(station) AS (
    SELECT station FROM held
    UNION SELECT station FROM vintok.station_report
    UNION SELECT member.rolname::text FROM pg_catalog.pg_auth_members m
      JOIN pg_catalog.pg_roles member ON member.oid = m.member
      JOIN pg_catalog.pg_roles station_role ON station_role.oid = m.roleid
     WHERE station_role.rolname = 'vintok_station' AND member.rolcanlogin)
SELECT s.station,
       rep.archive, rep.archive_records, rep.reported,
       coalesce(held.shipped, 0) AS shipped,
       last.record AS last_record,
       coalesce(rep.reported > clock_timestamp() - interval '15 seconds', false)
         AND EXISTS (SELECT FROM pg_catalog.pg_locks l
                      WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 2
                        AND l.classid = :lock_class
                        AND l.objid = pg_catalog.hashtext(s.station)::oid)
         AS connected
  FROM stations s
  LEFT JOIN held ON held.station = s.station
  LEFT JOIN vintok.station_report rep ON rep.station = s.station
  LEFT JOIN LATERAL (SELECT r.record FROM vintok.read r WHERE r.station = s.station
                       ORDER BY r.archive_offset DESC LIMIT 1) last ON true;
ALTER VIEW vintok.station_view OWNER TO vintok_owner;
GRANT SELECT ON vintok.station_view TO vintok_station, vintok_board;
