-- The class record of numbrook, in a PostgreSQL database: the classes,
-- their teachers and their pupils, every run sent with its answers, and
-- who may read or add what. The database holds the rights, not the
-- program: each login is a role of its own, and row-level security on
-- session_user (the login that connected, which SET ROLE cannot change)
-- decides which rows a login sees.
--
--   numbrook_pupil    adds runs and answers as itself, reads its own,
--                     changes and deletes nothing
--   numbrook_teacher  reads the runs and answers of the pupils of its own
--                     classes, and those classes' rosters
--   numbrook_admin    runs `numbrook class`: makes classes, adds and
--                     removes teachers and pupils (with CREATEROLE to make
--                     the logins' roles)
--
-- Each step below brings the schema from the version before it to the
-- version in its heading ("--- version N" on a line of its own); `numbrook
-- class init` runs, in one transaction, the steps the database lacks and
-- then writes the version into numbrook.schema_version. A step is never
-- changed once released: a change is a step of its own.

--- version 1
DO $roles$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'numbrook_pupil') THEN
    CREATE ROLE numbrook_pupil NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'numbrook_teacher') THEN
    CREATE ROLE numbrook_teacher NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'numbrook_admin') THEN
    CREATE ROLE numbrook_admin NOLOGIN;
  END IF;
END
$roles$;

CREATE SCHEMA numbrook;
REVOKE ALL ON SCHEMA numbrook FROM PUBLIC;
GRANT USAGE ON SCHEMA numbrook TO numbrook_pupil, numbrook_teacher, numbrook_admin;

CREATE TABLE numbrook.schema_version (version integer NOT NULL);

CREATE TABLE numbrook.classes (
  name text PRIMARY KEY CHECK (name <> '' AND length(name) <= 64)
);
CREATE TABLE numbrook.teachers (
  class text NOT NULL REFERENCES numbrook.classes ON DELETE CASCADE,
  login text NOT NULL,
  PRIMARY KEY (class, login)
);
CREATE TABLE numbrook.pupils (
  class text NOT NULL REFERENCES numbrook.classes ON DELETE CASCADE,
  login text NOT NULL,
  PRIMARY KEY (class, login)
);
CREATE INDEX teachers_login ON numbrook.teachers (login);
CREATE INDEX pupils_login ON numbrook.pupils (login);

-- A run: its UUID made by the program as the run started (a run sent twice
-- is kept once), the login that sent it, the real time it started and the
-- clock the pupil typed on the request screen ("2026-12-23T09:15:00"),
-- elapsed in hundredths of a second.
CREATE TABLE numbrook.runs (
  uuid uuid PRIMARY KEY,
  login text NOT NULL DEFAULT session_user,
  pupil text NOT NULL CHECK (length(pupil) <= 64),
  started timestamptz NOT NULL,
  clock text NOT NULL CHECK (length(clock) <= 32),
  type text NOT NULL CHECK (length(type) <= 32),
  series text NOT NULL CHECK (length(series) <= 32),
  problems integer NOT NULL,
  attempts integer NOT NULL,
  "right" integer NOT NULL,
  elapsed integer NOT NULL,
  UNIQUE (uuid, login, started)
);
CREATE INDEX runs_login_started ON numbrook.runs (login, started);
CREATE INDEX runs_started ON numbrook.runs (started);

-- One row per attempt. The login and the run's start stand in every row,
-- tied to its run's by the key, so that the rights on answers need no look
-- into runs and the last tries of a fact are found by an index alone.
CREATE TABLE numbrook.answers (
  run uuid NOT NULL,
  login text NOT NULL DEFAULT session_user,
  started timestamptz NOT NULL,
  attempt integer NOT NULL,
  first integer NOT NULL,
  operator text NOT NULL CHECK (length(operator) <= 4),
  second integer NOT NULL,
  answer text NOT NULL CHECK (length(answer) <= 16),
  correct text NOT NULL CHECK (length(correct) <= 16),
  "right" boolean NOT NULL,
  ms bigint NOT NULL,
  after_hint boolean NOT NULL,
  PRIMARY KEY (run, attempt),
  FOREIGN KEY (run, login, started) REFERENCES numbrook.runs (uuid, login, started)
    ON DELETE CASCADE
);
-- A pupil's tries at one fact, latest first, with what the fluency rules
-- read of them: the fact grids read the last three tries of each fact
-- from the index alone.
CREATE INDEX answers_fact ON numbrook.answers
  (login, operator, first, second, started DESC, run DESC, attempt DESC)
  INCLUDE ("right", ms, after_hint);

-- The logins a teacher teaches, and the classes: read with the owner's
-- rights, so that a policy can ask without the teacher reading the whole
-- roster. A policy asks through ARRAY(SELECT ...): the server reads it once
-- a statement, and the indexes by login take it (a teacher's class is
-- read from them, not from a scan of the school).
CREATE FUNCTION numbrook.pupils_taught() RETURNS SETOF text
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  AS $$ SELECT p.login FROM numbrook.pupils p JOIN numbrook.teachers t ON t.class = p.class
        WHERE t.login = session_user $$;
CREATE FUNCTION numbrook.classes_taught() RETURNS SETOF text
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  AS $$ SELECT t.class FROM numbrook.teachers t WHERE t.login = session_user $$;
REVOKE ALL ON FUNCTION numbrook.pupils_taught(), numbrook.classes_taught() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION numbrook.pupils_taught(), numbrook.classes_taught()
  TO numbrook_teacher, numbrook_admin;

GRANT SELECT ON numbrook.schema_version TO numbrook_pupil, numbrook_teacher, numbrook_admin;
GRANT SELECT, INSERT ON numbrook.runs, numbrook.answers TO numbrook_pupil;
GRANT SELECT ON numbrook.runs, numbrook.answers TO numbrook_teacher;
GRANT SELECT ON numbrook.classes, numbrook.teachers, numbrook.pupils
  TO numbrook_pupil, numbrook_teacher;
GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA numbrook TO numbrook_admin;

ALTER TABLE numbrook.runs ENABLE ROW LEVEL SECURITY;
ALTER TABLE numbrook.answers ENABLE ROW LEVEL SECURITY;
ALTER TABLE numbrook.classes ENABLE ROW LEVEL SECURITY;
ALTER TABLE numbrook.teachers ENABLE ROW LEVEL SECURITY;
ALTER TABLE numbrook.pupils ENABLE ROW LEVEL SECURITY;

CREATE POLICY pupil_adds_own ON numbrook.runs FOR INSERT TO numbrook_pupil
  WITH CHECK (login = session_user);
CREATE POLICY pupil_reads_own ON numbrook.runs FOR SELECT TO numbrook_pupil
  USING (login = session_user);
CREATE POLICY teacher_reads_class ON numbrook.runs FOR SELECT TO numbrook_teacher
  USING (login = ANY (ARRAY(SELECT numbrook.pupils_taught())));
CREATE POLICY admin_all ON numbrook.runs TO numbrook_admin USING (true) WITH CHECK (true);

CREATE POLICY pupil_adds_own ON numbrook.answers FOR INSERT TO numbrook_pupil
  WITH CHECK (login = session_user);
CREATE POLICY pupil_reads_own ON numbrook.answers FOR SELECT TO numbrook_pupil
  USING (login = session_user);
CREATE POLICY teacher_reads_class ON numbrook.answers FOR SELECT TO numbrook_teacher
  USING (login = ANY (ARRAY(SELECT numbrook.pupils_taught())));
CREATE POLICY admin_all ON numbrook.answers TO numbrook_admin USING (true) WITH CHECK (true);

CREATE POLICY pupil_reads_own ON numbrook.pupils FOR SELECT TO numbrook_pupil
  USING (login = session_user);
CREATE POLICY teacher_reads_class ON numbrook.pupils FOR SELECT TO numbrook_teacher
  USING (class = ANY (ARRAY(SELECT numbrook.classes_taught())));
CREATE POLICY admin_all ON numbrook.pupils TO numbrook_admin USING (true) WITH CHECK (true);

CREATE POLICY teacher_reads_class ON numbrook.teachers FOR SELECT TO numbrook_teacher
  USING (class = ANY (ARRAY(SELECT numbrook.classes_taught())));
CREATE POLICY admin_all ON numbrook.teachers TO numbrook_admin USING (true) WITH CHECK (true);

CREATE POLICY pupil_reads_own ON numbrook.classes FOR SELECT TO numbrook_pupil
  USING (name IN (SELECT p.class FROM numbrook.pupils p WHERE p.login = session_user));
CREATE POLICY teacher_reads_class ON numbrook.classes FOR SELECT TO numbrook_teacher
  USING (name = ANY (ARRAY(SELECT numbrook.classes_taught())));
CREATE POLICY admin_all ON numbrook.classes TO numbrook_admin USING (true) WITH CHECK (true);

--- version 2
-- A teacher's assignment: what a class, or one pupil, practises (the
-- operation, the numbers of its facts from low to high, the problems a
-- sitting). A pupil's practice follows the assignment that applies to them
-- and was made last, one made for them over one for their class.
CREATE TABLE numbrook.assignments (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  class text REFERENCES numbrook.classes ON DELETE CASCADE,
  login text CHECK (login <> ''),
  operation text NOT NULL
    CHECK (operation IN ('addition', 'subtraction', 'multiplication', 'division')),
  low integer NOT NULL,
  high integer NOT NULL,
  problems integer NOT NULL CHECK (problems BETWEEN 20 AND 100),
  assigned_by text NOT NULL DEFAULT session_user,
  assigned timestamptz NOT NULL DEFAULT clock_timestamp(),
  CHECK ((class IS NULL) <> (login IS NULL)),
  CHECK (0 <= low AND low <= high AND high <= 12)
);
CREATE INDEX assignments_class ON numbrook.assignments (class, assigned);
CREATE INDEX assignments_login ON numbrook.assignments (login, assigned);

GRANT SELECT ON numbrook.assignments TO numbrook_pupil;
GRANT SELECT, INSERT ON numbrook.assignments TO numbrook_teacher;
GRANT SELECT, INSERT, UPDATE, DELETE ON numbrook.assignments TO numbrook_admin;
ALTER TABLE numbrook.assignments ENABLE ROW LEVEL SECURITY;

CREATE POLICY pupil_reads_own ON numbrook.assignments FOR SELECT TO numbrook_pupil
  USING (login = session_user
         OR class IN (SELECT p.class FROM numbrook.pupils p WHERE p.login = session_user));
CREATE POLICY teacher_reads_class ON numbrook.assignments FOR SELECT TO numbrook_teacher
  USING (class = ANY (ARRAY(SELECT numbrook.classes_taught()))
         OR login = ANY (ARRAY(SELECT numbrook.pupils_taught())));
CREATE POLICY teacher_assigns_class ON numbrook.assignments FOR INSERT TO numbrook_teacher
  WITH CHECK (assigned_by = session_user
              AND (class = ANY (ARRAY(SELECT numbrook.classes_taught()))
                   OR login = ANY (ARRAY(SELECT numbrook.pupils_taught()))));
CREATE POLICY admin_all ON numbrook.assignments TO numbrook_admin USING (true) WITH CHECK (true);

--- version 3
-- answers_fact again, its texts in byte order (COLLATE "C"), as the fact
-- grids' probes compare them: a probe's key is then compared without the
-- database's locale, and the policies' list of a teacher's logins is
-- checked on the three rows a probe finds, not walked through the index at
-- every probe (20,280 probes for a class's grids). It holds the first tries
-- alone, all that the probes look for, and so fits the server's memory
-- better by the tries after a hint.
DROP INDEX numbrook.answers_fact;
CREATE INDEX answers_fact ON numbrook.answers
  (login COLLATE "C", operator COLLATE "C", first, second, started DESC, run DESC, attempt DESC)
  INCLUDE ("right", ms) WHERE NOT after_hint;
